/*
 * Joins both texts into one info line, which noquote() keeps free of added quotes.
 */
#include "HostLog.h"

#include <QtCore/QDebug>

void hostLog(const QString &what, const QString &error)
{
    qInfo().noquote() << QStringLiteral("host: ") + what + QStringLiteral(": ") + error;
}
