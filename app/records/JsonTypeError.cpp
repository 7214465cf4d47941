/*
 * Formats the failure once, at construction, so that the noexcept what() only hands out a pointer
 * to stored bytes.
 */
#include "records/JsonTypeError.h"

JsonTypeError::JsonTypeError(QString path, QString problem)
    : m_path(std::move(path)), m_problem(std::move(problem))
{
    m_what = toString().toStdString();
}

QString JsonTypeError::toString() const
{
    const QString where = m_path.isEmpty() ? QStringLiteral("(root)") : m_path;
    return QStringLiteral("JsonTypeError(%1: %2)").arg(where, m_problem);
}
