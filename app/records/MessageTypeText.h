#pragma once

#include "records/SharedBox.h"

#include <QtCore/QString>

// The wire form of a message's "type", in one pointer: the text of a known
// kind is one block shared by every message of it, another text has a block
// of its own. Reads like a const QString and converts to one.
class MessageTypeText {
public:
    MessageTypeText() = default;
    MessageTypeText(const QString &type);
    MessageTypeText(const char16_t *type) : MessageTypeText(QString::fromUtf16(type)) {}
    MessageTypeText(QLatin1StringView type) : MessageTypeText(QString(type)) {}
    MessageTypeText(const char *type) : MessageTypeText(QString::fromUtf8(type)) {}

    const QString &text() const;
    operator const QString &() const { return text(); }
    bool isEmpty() const { return text().isEmpty(); }

    bool operator==(const MessageTypeText &other) const { return text() == other.text(); }
    template <typename U>
    requires requires(const QString &held, const U &other) { held == other; }
    bool operator==(const U &other) const { return text() == other; }

private:
    SharedBox<QString> m_text;
};
