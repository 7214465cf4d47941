#pragma once

#include "features/thread/bubble/contents/ContentKind.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "records/Message.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QPersistentModelIndex>

// What a tap on the content of a row asked for: the delegate only finds the
// part that was hit; the screen's tap controller downloads, opens or plays.
struct ContentTap {
    Message message; // the tapped message (an album's tapped member)
    ContentKind kind = ContentKind::None;
    ContentAction action;        // what the hit part of the content offers
    QList<Message> album;        // the album's members when its pill was tapped
    QPersistentModelIndex index; // the row (the audio queue follows it)
};

Q_DECLARE_METATYPE(ContentTap)
