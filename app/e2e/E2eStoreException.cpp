/*
 * Builds the full UTF-8 text once, so what() can return a lasting pointer.
 */
#include "e2e/E2eStoreException.h"

E2eStoreException::E2eStoreException(QString message)
    : m_message(std::move(message)), m_what(toString().toUtf8())
{
}

QString E2eStoreException::toString() const
{
    return QStringLiteral("E2eStoreException: ") + m_message;
}
