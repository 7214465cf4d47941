#pragma once

#include "records/Message.h"

#include <QtCore/QList>

// The one-line text of a message shown inside another place: a reply quote,
// the pinned banner, the composer's reply bar ("Photo", "Music: Title",
// "Deleted message", ...).
QString quotePreview(const Message &message);

// The pinned messages to walk through, newest pin first: the server's list,
// with each loaded message of the thread replacing its copy (or adding a pin
// made since) and loaded messages that are no longer pinned, deleted or
// moderated dropping theirs. A missing or unreadable pin time sorts as 1970.
QList<Message> mergePins(const QList<Message> &serverPins, const QList<Message> &loaded);
