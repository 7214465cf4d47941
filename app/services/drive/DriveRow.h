#pragma once

#include "DriveSections.h"
#include "records/ChatFile.h"
#include "records/DriveItem.h"
#include "records/Media.h"
#include "records/SharedWithMe.h"

#include <QtCore/QString>

#include <optional>

// One entry of the drive browser, whatever its origin: an item of the user's
// drive, a link someone shared, a file of a chat message or one of the two
// virtual chat folders.
struct DriveRow {
    // What the row stands for.
    enum class RowKind { Folder, File, ChatFolder };

    QString key;
    RowKind kind = RowKind::File;
    QString name;
    std::optional<qint64> size;
    // ISO-8601: the trash time, the change time, the sharing or sending time.
    std::optional<QString> date;
    std::optional<Media> media;
    // A second line that replaces the fact line.
    std::optional<QString> subtitle;
    bool starred = false;
    bool hasLinks = false;
    // The drive item without its media, which the row holds once in media.
    std::optional<DriveItem> item;
    std::optional<ChatFile> messageFile;
    std::optional<SharedWithMe> sharedWithMe;
    std::optional<ChatFolder> chatFolder;

    static DriveRow fromItem(DriveItem item);
    static DriveRow shared(const SharedWithMe &entry);
    static DriveRow chatFile(const ChatFile &file, ChatFolder folder);
    static DriveRow chatFolderRow(ChatFolder folder);

    // The fact line: "Folder", "3 items", a size, or what removed the file.
    QString meta() const;
    bool isVirtual() const { return kind == RowKind::ChatFolder; }
    // A file whose media can be fetched.
    bool downloadable() const { return kind == RowKind::File && media && media->url.has_value(); }
};
