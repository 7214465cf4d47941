#pragma once

#include "records/Message.h"
#include "records/OutgoingMedia.h"

#include <QtCore/QMetaType>
#include <QtCore/Qt>

Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(OutgoingMedia)

// The roles a thread's rows carry, shared by the thread model that fills them
// and the bubble delegate that paints them. One row is one message (stored or
// a pending send of this device); what is drawn above a message (its day's
// date, the unread divider) belongs to that message's row.
namespace TimelineRoles {

enum Role {
    MessageRole = Qt::UserRole + 1, // Message
    SendStateRole,                  // int, a SendState: pending sends only
    SendErrorRole,                  // QString: why a failed send failed
    OutgoingRole,                   // bool: sent by the signed-in user
    SenderNameRole,                 // QString: the sender's shown name
    DayStartRole,                   // bool: first row of its local day (a date line above)
    UnreadDividerRole,              // bool: the first unread message (the divider above)
    HighlightRole,                  // bool: a search hit or the message jumped to
    ReplyQuoteRole,                 // Message: the quoted message when it is held, else none
    OutgoingMediaRole,              // OutgoingMedia: a pending file, photo, video or GIF, else none
    LoadOlderRole, // bool: the first row, while older messages can be loaded (a button above)
    CallBackRole,  // bool: a call line whose call can be returned now (not while selecting)
    // Written by the delegate: {"retry" or "cancel", client message id} for a
    // pending media item (an album row names each of its items).
    OutgoingActionRole,
};

// The state of a row shown before the server stored it.
enum class SendState {
    Stored,  // a stored message
    Sending, // on its way
    Waiting, // waits for the connection or a slow-mode turn
    Failed,  // refused or lost: retry or delete from the bubble
};

} // namespace TimelineRoles
