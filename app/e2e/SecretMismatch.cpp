/*
 * Builds the message text once, so what() can point into m_what.
 */
#include "e2e/SecretMismatch.h"

// m_reason is declared first, so toString() finds it set.
SecretMismatch::SecretMismatch(QString reason) : m_reason(std::move(reason)), m_what(toString().toUtf8())
{
}

QString SecretMismatch::toString() const
{
    return QStringLiteral("SecretMismatch: ") + m_reason;
}
