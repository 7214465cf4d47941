#pragma once

#include "records/Chat.h"

#include <functional>
#include <optional>

class ChatListView;
class ChatRowDelegate;
class QModelIndex;
class QWidget;

// What a press on a chat row's story ring does, wherever the row is listed:
// the chat's stories open in the viewer, and the feed is read again once the
// viewer closes (the viewer never marks stories viewed itself).
class ChatRowStories {
public:
    // False when the chat has no stories to show (the press then opens
    // nothing).
    static bool open(QWidget *from, const Chat &chat);

    // The chat of a list's row, when the row is a chat row.
    using ChatOf = std::function<std::optional<Chat>(const QModelIndex &index)>;
    // The chat rows `view` lists (painted by `rows`) wear the story rings of
    // the account's feed, repainted as it changes, and a press on a ring
    // opens those stories. `chatOf` finds a row's chat (by default the chat
    // of a chat-list model).
    static void follow(QWidget *screen, ChatRowDelegate *rows, ChatListView *view, ChatOf chatOf = {});
};
