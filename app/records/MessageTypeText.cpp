#include "records/MessageTypeText.h"

#include "records/MessageKind.h"

#include <QtCore/QHash>

namespace {

// One shared block for each known kind's text, made on first use and kept.
SharedBox<QString> knownText(const QString &type)
{
    static const QHash<QString, SharedBox<QString>> known = [] {
        QHash<QString, SharedBox<QString>> texts;
        for (const QString &text : knownMessageTypes())
            texts.insert(text, SharedBox<QString>(text));
        return texts;
    }();
    return known.value(type);
}

} // namespace

MessageTypeText::MessageTypeText(const QString &type) : m_text(knownText(type))
{
    if (!m_text.get())
        m_text = SharedBox<QString>(type);
}

const QString &MessageTypeText::text() const
{
    static const QString none;
    return m_text.get() ? *m_text.get() : none;
}
