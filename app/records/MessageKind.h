#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The kinds of message the server names in "type" (the text stays the wire
// form; a kind this client does not know is Other).
enum class MessageKind {
    Text,
    Image,
    Video,
    Audio,
    Document,
    Sticker,
    Poll,
    Location,
    Contact,
    Call,
    Service,
    Other
};
MessageKind messageKindOf(const QString &type);
// The same text, shared by every message of a known kind instead of one copy
// per message; other texts as they are.
QString sharedMessageType(const QString &type);
// The texts of the known kinds.
QStringList knownMessageTypes();
