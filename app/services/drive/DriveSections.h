#pragma once

#include <QtCore/QString>

// What the cloud drive shows: the sections of its screen, the two virtual
// folders of chat files and the filters and orders inside them. A value's
// name is the text sent to the server and used in element keys.
enum class DriveSection { All, Recent, Starred, Shared, Links, Requests, Trash, Usage };
enum class ChatFolder { Sent, Received };
enum class ChatFileFilter { All, Photos, Videos, Audio, Gifs, Files };
enum class ChatFileSort { Newest, Oldest, Largest, Smallest };

namespace DriveNames {

// "all", "recent", … as the server's "view" and the empty-state keys read them.
QString sectionName(DriveSection section);
QString sectionLabel(DriveSection section);
// "sent" or "received"; the direction of a chat-file request.
QString chatFolderName(ChatFolder folder);
QString chatFolderLabel(ChatFolder folder);
QString filterLabel(ChatFileFilter filter);
QString sortLabel(ChatFileSort sort);

} // namespace DriveNames
