#pragma once

#include "AppScope.h"
#include "services/channels/ChannelService.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// The channel service of the account the widget's window serves; none
// without a session. Screens ask again after every wait.
inline QPointer<ChannelService> channelServiceOf(QWidget *widget)
{
    AppScope *scope = AppScope::of(widget);
    return scope ? scope->channels() : nullptr;
}
