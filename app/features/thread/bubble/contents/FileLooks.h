#pragma once

#include "records/Media.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

// What a file looks like in a document row: a colour and a glyph by
// extension, a glyph by MIME type, and the size line.
enum class FileGlyph {
    Pdf,
    TextDocument,
    Table,
    Slides,
    Archive,
    Android,
    Windows,
    Apple,
    Audio,
    Video,
    Image,
    Code,
    Article,
    Generic
};

struct FileTypeLook {
    QColor color;
    FileGlyph glyph;
};

namespace FileLooks {

// The look of the first pattern the lower-cased extension matches, or none.
std::optional<FileTypeLook> fileTypeLook(const QString &extension);
FileGlyph fileIconFor(const QString &mimeType);
// The icon (Icons) of a file type's look: a page with a PDF mark, a table,
// a zipped folder, …; a bare page for the generic file.
QString iconName(FileGlyph glyph);
// The icon of a file by its MIME type (fileIconFor): as iconName, except a
// film for videos and a note for sounds.
QString mimeIconName(const QString &mimeType);
// "1.2 MB PDF": the size and the upper-case extension.
QString fileSizeLabel(qint64 bytes, const QString &extension);
// Small text files (up to 2 MiB) open in the app's own text viewer.
bool opensAsText(const Media &media);
constexpr qint64 kTextViewerLimit = 2 * 1024 * 1024;
// A short label for the glyph (drawn when no picture stands for it).
QString glyphLabel(FileGlyph glyph);

} // namespace FileLooks
