#pragma once

#include "records/Message.h"

#include <QtCore/QList>

// Media sent together arrive as separate messages sharing an album id; the
// thread draws each such run as one album.

// Whether `after` joins the album of `before` (its earlier neighbour): one
// sender, neither deleted nor moderated; photos and videos by a shared album
// id; documents by a shared album id, or without one when sent within two
// minutes with no caption after the first.
bool continuesAlbum(const Message &before, const Message &after);

// For messages in thread order: at each album's first message the number of
// its messages (1 outside an album), 0 at its later members. An album holds at
// most 10 messages; the counts add up to the length of the list.
QList<int> albumSpans(const QList<Message> &messages);
