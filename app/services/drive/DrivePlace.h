#pragma once

#include "DriveSections.h"
#include "records/CategoryUsage.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

// What the drive browser shows: a folder of All files, a search, a section or
// one of the two chat folders. Replaced whole when the user goes elsewhere;
// two places are the same exactly when all eight fields are.
struct DrivePlace {
    DriveSection section = DriveSection::All;
    std::optional<QString> folderId;
    std::optional<ChatFolder> chatFolder;
    QString query;
    QString sort = QStringLiteral("name");
    QString order = QStringLiteral("asc");
    std::optional<UsageCategory> category;
    ChatFileFilter filter = ChatFileFilter::All;

    bool operator==(const DrivePlace &) const = default;

    // Which empty text applies: none while searching, else the section's,
    // the chat folder's, "root" or "folder".
    std::optional<QString> emptyKey() const;
    // The top of All files: where the two chat folders stand first.
    bool isDriveTop() const;
};

size_t qHash(const DrivePlace &place, size_t seed = 0);
