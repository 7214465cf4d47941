#include "services/chats/AppBadge.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <QtCore/QVariantMap>

namespace {
const char kPath[] = "/com/kestrano/LauncherEntry";
const char kInterface[] = "com.canonical.Unity.LauncherEntry";
} // namespace

AppBadge::AppBadge(QObject *parent) : QObject(parent)
{
}

QString AppBadge::appUri()
{
    return QStringLiteral("application://kestrano.desktop");
}

bool AppBadge::isSupported()
{
    return QDBusConnection::sessionBus().isConnected();
}

bool AppBadge::setCount(qint64 count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << appUri() << properties;
    return bus.send(signal);
}
