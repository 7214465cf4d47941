/*
 * The three-part form joins its parts and passes them to the other, which prints without quotes.
 */
#include "core/Log.h"

#include <QtCore/QDebug>

void logLine(const QString &area, const QString &what, const QString &error)
{
    logLine(area + QStringLiteral(": ") + what + QStringLiteral(": ") + error);
}

void logLine(const QString &line)
{
    qInfo().noquote() << line;
}
