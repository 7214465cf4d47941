#pragma once

#include "records/Media.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>
#include <optional>

class AppSettings;
class DownloadsStore;
class MediaIndex;

// Putting local media where the user can reach it: the names saved copies
// get, copies into "Downloads/Kestrano" without duplicates (a hard link where
// the file system allows it), showing a file in the file manager, and the
// look-ups of a media's local file.
namespace MediaSaving {

enum class SaveTarget { Gallery, Downloads };

// None for a deleted or moderated message, or media without an address.
std::optional<SaveTarget> saveTargetFor(const Message &message);

// The media's own name made safe for any file system (separators, reserved
// and control characters become "_", no leading dots), else "kestrano_" and
// the id, with an extension from its type.
QString savedFileName(const Media &media);
// "report.pdf", 2 → "report (2).pdf"; 0 gives the name unchanged.
QString numberedName(const QString &name, int number);
// The path picked in a save dialog, with the suggested name's extension added
// when the picked name has none of its own (a portal dialog adds nothing) and
// no file has that longer name yet.
QString withExtensionOf(const QString &picked, const QString &suggested);

// A new name for a path: a hard link to the existing file. False when the
// system refuses (another volume, the name exists).
bool hardLink(const QString &existing, const QString &link);
// A hard link, else a copy, under a temporary name in the destination's
// folder, renamed over what is at the destination: a failed copy leaves it
// as it was. Raises std::runtime_error when neither works.
QString linkOrCopy(const QString &source, const QString &destination);
// The same, but nothing at the destination is replaced: the file takes the
// first of "name", "name (1)", … that is free when it is placed, and that
// path is answered. Raises std::runtime_error when it cannot be placed.
QString placeWithoutReplacing(const QString &source, const QString &destination);
// The source under its name in the folder, numbered past names taken by other
// content; a file with the same content is reused. Raises file errors.
QCoro::Task<QString> exportInto(QString folder, QString source, QString name, std::optional<QString> known);

// The user's Downloads folder; none without one.
std::optional<QString> downloadsDir();
// "Kestrano" in the user's Downloads folder, created; none without one.
std::optional<QString> kestranoDownloadsDir();
// The Downloads folder (replaceable, tests); an empty function restores it.
void setDownloadsDirectoryFor(std::function<QString()> provider);

// Opens the file manager on the file's folder with the file selected, through
// the desktop's FileManager1 interface, else opens the folder with the
// desktop's opener (an argument list, never a shell line). Never fails.
void showInFinder(const QString &path);
// What shows a file in its folder (replaceable, tests); an empty function
// restores the file manager.
void setFolderShowerFor(std::function<void(const QString &path)> shower);

// An existing plain local file of the media, without network use.
std::optional<QString> localCopyOf(const Media &media, MediaIndex &index, const DownloadsStore *downloads);
// A local file of the media, revealing or downloading it when needed.
QCoro::Task<QString> localFileOf(Media media, MediaIndex &index, AppSettings *settings,
                                 DownloadsStore *downloads, std::optional<QString> chatId);

// The lower-case hex SHA-256 of a file, streamed; none when unreadable.
std::optional<QString> sha256Of(const QString &path);

} // namespace MediaSaving
