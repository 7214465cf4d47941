#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

// The secret-chat database cannot be used: missing or wrong keys, a damaged
// file, no cipher, or a store of another device. The engine answers it by
// starting afresh. Never raised for a secure store that could not be asked.
class E2eStoreException : public std::exception {
public:
    explicit E2eStoreException(QString message);
    const QString &message() const { return m_message; }
    // "E2eStoreException: " + message
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
