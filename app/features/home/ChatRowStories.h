#pragma once

#include "records/Chat.h"

class QWidget;

// What a press on a chat row's story ring does, wherever the row is listed:
// the chat's stories open in the viewer, and the feed is read again once the
// viewer closes (the viewer never marks stories viewed itself).
class ChatRowStories {
public:
    // False when the chat has no stories to show (the press then opens
    // nothing).
    static bool open(QWidget *from, const Chat &chat);
};
