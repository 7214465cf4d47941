#pragma once

#include <QtCore/Qt>

// The roles of the painted lists of channels, inboxes and communities, read by
// one row painter: an avatar, a title and a line under it, and at the end a
// time, an unread count, a text button, a muted note or a spinner.
namespace ListRowRoles {
enum Role {
    IdRole = Qt::UserRole + 1,
    AvatarUrlRole,
    // The name and id the avatar's initials and colour come from.
    AvatarNameRole,
    SubtitleRole,
    TimeRole,
    UnreadRole,
    // The label of the row's text button ("Join", "Open"), none without one.
    ActionRole,
    // A muted note in place of the button ("Invite only").
    NoteRole,
    BusyRole,
    // Whether the row has a remove button after its action.
    RemovableRole,
    // The row's element key: the list's prefix and the row's id.
    KeyRole,
};
} // namespace ListRowRoles
