/*
 * Puts the autostart question and choice to the host over one channel shared by all callers. The
 * pointer is weak, so a destroyed channel counts as none, and setChannel must come before the
 * first useful call.
 */
#include "services/session/Autostart.h"

#include "core/channel/MethodChannel.h"

#include <QtCore/QPointer>

namespace {
QPointer<MethodChannel> g_window;
}

void Autostart::setChannel(MethodChannel *window)
{
    g_window = window;
}

QCoro::Task<std::optional<bool>> Autostart::enabled()
{
    QPointer<MethodChannel> channel = g_window;
    if (!channel)
        co_return std::nullopt;
    try {
        const QVariant answer = co_await channel->invoke(QStringLiteral("autostart"));
        // A reply that is not a bool counts as unknown, not as off.
        if (answer.typeId() == QMetaType::Bool)
            co_return answer.toBool();
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> Autostart::set(bool enabled)
{
    QPointer<MethodChannel> channel = g_window;
    if (!channel)
        co_return false;
    try {
        const QVariant answer = co_await channel->invoke(QStringLiteral("setAutostart"), enabled);
        // True needs an actual bool from the host; an empty reply gives false.
        co_return answer.typeId() == QMetaType::Bool && answer.toBool();
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<> Autostart::maybeAskFirstRunPermissions()
{
    if (!kFirstRunPermissionsEnabled)
        co_return;
}
