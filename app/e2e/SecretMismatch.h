#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

// A decrypted payload that is not a valid secret payload for its chat. The
// reason is one of "not json", "not v1", "chat_id", "fields".
class SecretMismatch : public std::exception {
public:
    explicit SecretMismatch(QString reason);
    const QString &reason() const { return m_reason; }
    // "SecretMismatch: " + reason
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};
