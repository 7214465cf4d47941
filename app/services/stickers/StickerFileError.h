#pragma once

#include <QtCore/QString>

#include <stdexcept>

// Why a picture cannot become a sticker; the message is meant for the person.
class StickerFileError : public std::runtime_error {
public:
    explicit StickerFileError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString &message() const { return m_message; }
    QString toString() const { return QStringLiteral("StickerFileError(") + m_message + QLatin1Char(')'); }

private:
    QString m_message;
};
