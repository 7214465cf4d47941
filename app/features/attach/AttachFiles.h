#pragma once

#include "records/Chat.h"
#include "records/MediaCategory.h"
#include "records/TextEntity.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// One tab of the attach sheet, as the chat's rights allow it.
struct AttachOption {
    QString icon;
    QString key;
    QString label;
};

// What the attach sheet and the file picker sheet close with: an option
// tab's key, or the picked files (with the picker's caption).
struct AttachResult {
    std::optional<QString> action;
    QStringList files;
    std::optional<QString> caption;
    bool asFile = false;
};

// A caption with its formatting, as the composer holds it.
struct CaptionText {
    QString text;
    QList<TextEntity> entities;
};

// What the send-files dialog closes with. spoilers has one flag per file, by
// position: two items of one path keep their own choice. temporary maps a
// file the app wrote for this send (a pasted image, an edit, a renamed copy)
// to its private folder, removed once the send ended or failed.
struct SendFilesResult {
    bool asDocument = false;
    CaptionText caption;
    QStringList files;
    std::optional<QDateTime> scheduleAt;
    bool silent = false;
    QList<bool> spoilers;
    QHash<QString, QString> temporary;
};

// The kinds, names and rights of files being attached. Pure functions.
namespace AttachFiles {

constexpr int kAlbumLimit = 10;

// The options a chat's rights allow, in the order the sheet's callers list them.
QList<AttachOption> attachOptions(const Chat &chat);
// The last segment of a path split at "/" and "\".
QString nameOf(const QString &path);
// The category of a name by the app's MIME table alone.
std::optional<MediaCategory> categoryOf(const QString &name);
QString mimeTypeOf(const QString &name);
// A picture or a video by its name (the attach sheet keeps only these).
bool isAlbumFile(const QString &path);
// Gives each run of 2 to 10 groupable files one fresh album id.
QList<std::optional<QString>> albumIds(const QList<bool> &groupable);
// The right a file needs in a chat.
QString rightFor(MediaCategory category, const QString &mimeType);

} // namespace AttachFiles
