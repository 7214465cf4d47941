/*
 * Builds browser rows from four sources, so the screen can treat them alike. Each factory fills
 * the common fields, gives the row a key and keeps the source record, or the folder value, beside
 * them. meta() then derives the fact line from the kind, the media and the size.
 */
#include "DriveRow.h"

#include "DriveTexts.h"

using namespace Qt::StringLiterals;

DriveRow DriveRow::fromItem(DriveItem item)
{
    DriveRow row;
    row.key = item.id;
    row.kind = item.isFolder ? RowKind::Folder : RowKind::File;
    row.name = item.name;
    row.size = item.size;
    row.date = item.trashedAt ? *item.trashedAt : item.updatedAt;
    row.starred = item.starred;
    row.hasLinks = item.linkCount > 0;
    // A page holds a thousand rows: the media moves over instead of being
    // kept twice.
    row.media = std::move(item.media);
    // A moved-from optional still holds a value, so it is reset to leave the item plainly without
    // media.
    item.media.reset();
    row.item = std::move(item);
    return row;
}

DriveRow DriveRow::shared(const SharedWithMe &entry)
{
    DriveRow row;
    // The link code is part of the key, so one item shared through two links makes two distinct
    // rows.
    row.key = entry.linkCode + u':' + entry.item.id;
    row.kind = entry.item.isFolder ? RowKind::Folder : RowKind::File;
    row.name = entry.item.name;
    row.size = entry.item.size;
    row.date = entry.item.createdAt;
    row.subtitle = u"Shared by "_s + entry.owner.displayName.value_or(u"someone"_s);
    row.sharedWithMe = entry;
    return row;
}

DriveRow DriveRow::chatFile(const ChatFile &file, ChatFolder folder)
{
    DriveRow row;
    row.key = file.messageId + u':' + file.media.id;
    row.kind = RowKind::File;
    // A missing name and an empty one both end as "File".
    const QString fileName = file.media.fileName.value_or(QString());
    row.name = fileName.isEmpty() ? u"File"_s : fileName;
    row.size = file.media.fileSize;
    row.date = file.sentAt;
    row.media = file.media;
    row.subtitle = folder == ChatFolder::Sent ? u"In "_s + file.chatTitle
                                              : u"From "_s + file.senderName + u" in "_s + file.chatTitle;
    row.messageFile = file;
    return row;
}

DriveRow DriveRow::chatFolderRow(ChatFolder folder)
{
    DriveRow row;
    row.key = u"virtual-"_s + DriveNames::chatFolderName(folder);
    row.kind = RowKind::ChatFolder;
    row.name = DriveNames::chatFolderLabel(folder);
    row.subtitle = folder == ChatFolder::Sent ? u"Files you sent"_s : u"Files people sent you, free"_s;
    row.chatFolder = folder;
    return row;
}

QString DriveRow::meta() const
{
    switch (kind) {
    case RowKind::ChatFolder:
        return u"Folder"_s;
    case RowKind::Folder: {
        // A folder row without an item, such as one shared with the user, or without a count reads
        // "0 items".
        const qint64 count = item ? item->childCount.value_or(0) : 0;
        return count == 1 ? u"1 item"_s : QString::number(count) + u" items"_s;
    }
    case RowKind::File:
        break;
    }
    // Removal is told in place of the size, and the owner's removal is tested first, so it wins if
    // both hold.
    if (media && media->isRemovedByOwner())
        return u"Removed by owner"_s;
    if (media && media->isRemoved())
        return u"Removed by Kestrano"_s;
    return size ? DriveTexts::sizeLabel(*size) : QString();
}
