#pragma once

#include <QtCore/QString>

// The kinds of chat the server names in "type" (the text stays the wire form;
// other values are Other, treated like a group).
enum class ChatKind { Direct, Group, Channel, ChannelDm, Other };
ChatKind chatKindOf(const QString &type);
