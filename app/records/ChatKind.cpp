/*
 * Maps the wire text to a kind by exact, case-sensitive comparison, so "Group" or an empty text
 * gives Other.
 */
#include "records/ChatKind.h"

ChatKind chatKindOf(const QString &type)
{
    if (type == QLatin1String("direct"))
        return ChatKind::Direct;
    if (type == QLatin1String("group"))
        return ChatKind::Group;
    if (type == QLatin1String("channel"))
        return ChatKind::Channel;
    if (type == QLatin1String("channel_dm"))
        return ChatKind::ChannelDm;
    return ChatKind::Other;
}
