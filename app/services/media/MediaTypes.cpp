/*
 * Translates between MIME types, file extensions and broad categories, and turns byte counts,
 * durations and download progress into display text. Two fixed tables drive the translations: one
 * groups types into categories, the other pairs extensions with types and is searched in both
 * directions. File names are reduced to a lower-cased last extension before a look-up, whereas
 * MIME types are compared exactly as given. Unknown input ends in a general answer,
 * "application/octet-stream" or "bin", except for categories, where there is none.
 */
#include "services/media/MediaTypes.h"

#include <QtCore/QList>
#include <QtCore/QPair>

#include <algorithm>

namespace {

struct CategoryRow {
    MediaCategory category;
    QList<QLatin1String> types;
};

// Narrower than the extension table: video/webm and application/vnd.rar, for instance, have an
// extension there but no category here. A type added to one table is not thereby known to the
// other.
const QList<CategoryRow> &categoryTable()
{
    static const QList<CategoryRow> table = {
        {MediaCategory::Image,
         {QLatin1String("image/jpeg"), QLatin1String("image/png"), QLatin1String("image/webp"),
          QLatin1String("image/gif"), QLatin1String("image/heic"), QLatin1String("image/heif")}},
        {MediaCategory::Video, {QLatin1String("video/mp4"), QLatin1String("video/quicktime")}},
        {MediaCategory::Audio,
         {QLatin1String("audio/mpeg"), QLatin1String("audio/wav"), QLatin1String("audio/mp4"),
          QLatin1String("audio/aac"), QLatin1String("audio/ogg"), QLatin1String("audio/webm")}},
        {MediaCategory::Document,
         {QLatin1String("application/pdf"),
          QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
          QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
          QLatin1String("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
          QLatin1String("application/zip"), QLatin1String("text/plain"), QLatin1String("text/csv")}},
    };
    return table;
}

// In this order: the reverse look-up takes the first extension of a type.
const QList<QPair<QLatin1String, QLatin1String>> &extensionTable()
{
    // video/mp4 is listed for "mp4", "m4v" and "3gp" and so turns back into "mp4"; audio/ogg
    // likewise gives "ogg", not "opus". A further extension for a known type belongs below the
    // preferred one.
    static const QList<QPair<QLatin1String, QLatin1String>> table = {
        {QLatin1String("jpg"), QLatin1String("image/jpeg")},
        {QLatin1String("jpeg"), QLatin1String("image/jpeg")},
        {QLatin1String("png"), QLatin1String("image/png")},
        {QLatin1String("webp"), QLatin1String("image/webp")},
        {QLatin1String("gif"), QLatin1String("image/gif")},
        {QLatin1String("heic"), QLatin1String("image/heic")},
        {QLatin1String("heif"), QLatin1String("image/heif")},
        {QLatin1String("mp4"), QLatin1String("video/mp4")},
        {QLatin1String("mov"), QLatin1String("video/quicktime")},
        {QLatin1String("m4v"), QLatin1String("video/mp4")},
        {QLatin1String("3gp"), QLatin1String("video/mp4")},
        {QLatin1String("webm"), QLatin1String("video/webm")},
        {QLatin1String("mkv"), QLatin1String("video/x-matroska")},
        {QLatin1String("mp3"), QLatin1String("audio/mpeg")},
        {QLatin1String("wav"), QLatin1String("audio/wav")},
        {QLatin1String("m4a"), QLatin1String("audio/mp4")},
        {QLatin1String("aac"), QLatin1String("audio/aac")},
        {QLatin1String("ogg"), QLatin1String("audio/ogg")},
        {QLatin1String("opus"), QLatin1String("audio/ogg")},
        {QLatin1String("pdf"), QLatin1String("application/pdf")},
        {QLatin1String("docx"),
         QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QLatin1String("xlsx"),
         QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QLatin1String("pptx"),
         QLatin1String("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QLatin1String("zip"), QLatin1String("application/zip")},
        {QLatin1String("txt"), QLatin1String("text/plain")},
        {QLatin1String("csv"), QLatin1String("text/csv")},
        {QLatin1String("rar"), QLatin1String("application/vnd.rar")},
        {QLatin1String("7z"), QLatin1String("application/x-7z-compressed")},
        {QLatin1String("apk"), QLatin1String("application/vnd.android.package-archive")},
    };
    return table;
}

// The text after the last dot, lower-cased; none when the dot is first, last
// or absent.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

// Accepts one to eight characters from a-z and 0-9. Capitals fail, so the text must come
// lower-cased, as extensionOf returns it.
bool shortAlphanumeric(const QString &text)
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

} // namespace

namespace MediaTypes {

std::optional<MediaCategory> categoryForMimeType(const QString &mimeType)
{
    // The match is exact: other capitals or added parameters, as in "text/plain; charset=utf-8",
    // find no category.
    for (const CategoryRow &row : categoryTable()) {
        if (row.types.contains(mimeType))
            return row.category;
    }
    return std::nullopt;
}

QString categoryName(MediaCategory category)
{
    // There is no default label, so the compiler can warn when a new category is not handled.
    // Document leaves the switch and shares the final return.
    switch (category) {
    case MediaCategory::Image:
        return QStringLiteral("image");
    case MediaCategory::Video:
        return QStringLiteral("video");
    case MediaCategory::Audio:
        return QStringLiteral("audio");
    case MediaCategory::Document:
        break;
    }
    return QStringLiteral("document");
}

QString mimeTypeForFilename(const QString &name)
{
    const QString extension = extensionOf(name);
    for (const auto &row : extensionTable()) {
        // A name without a usable extension matches no row and gets the general type. "A.JPG" is
        // found, since the extension was lower-cased.
        if (!extension.isEmpty() && row.first == extension)
            return row.second;
    }
    return QStringLiteral("application/octet-stream");
}

// The name wins over the type, even with an extension the table lacks: "notes.xyz" with
// application/pdf gives "xyz". "notes.x_z" fails the character test and gives "pdf".
QString fileExtension(const std::optional<QString> &name, const std::optional<QString> &mimeType)
{
    if (name) {
        const QString extension = extensionOf(*name);
        if (shortAlphanumeric(extension))
            return extension;
    }
    return extensionForUploadType(mimeType);
}

// Stricter than fileExtension for pictures, videos and sounds: the name's extension must stand for
// a type of the same kind. Other types go by fileExtension's rule.
QString storedExtension(const std::optional<QString> &name, const std::optional<QString> &mimeType)
{
    const QString type = mimeType.value_or(QString());
    const qsizetype slash = type.indexOf(QLatin1Char('/'));
    // The slash stays in the kind, so the prefix test below compares whole words: "video/mp4"
    // gives "video/". A type without a slash gives an empty kind and takes the general path.
    const QString kind = type.left(slash + 1);
    if (slash <= 0 || (kind != QLatin1String("image/") && kind != QLatin1String("video/") &&
                       kind != QLatin1String("audio/")))
        return fileExtension(name, mimeType);
    // Only the kind has to agree, not the exact type: "a.mov" with video/mp4 keeps "mov", while
    // "a.jar" with video/mp4 becomes "mp4". An extension that passes is one from the table, so it
    // needs no character test.
    if (name && mimeTypeForFilename(*name).startsWith(kind))
        return extensionOf(*name);
    return extensionForUploadType(mimeType);
}

QString extensionForUploadType(const std::optional<QString> &mimeType)
{
    if (mimeType) {
        for (const auto &row : extensionTable()) {
            if (row.second == *mimeType)
                return row.first;
        }
    }
    // Callers compare with "bin" to recognise an unknown type, so a change here must reach them
    // too.
    return QStringLiteral("bin");
}

// Units are steps of 1024, tested from the largest down. Gigabytes and megabytes show one decimal,
// kilobytes are rounded to whole numbers: 1572864 gives "1.5 MB", 1536 gives "2 KB" and 500 gives
// "500 B".
QString formatBytes(qint64 bytes)
{
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = kKb * 1024;
    constexpr qint64 kGb = kMb * 1024;
    if (bytes >= kGb)
        return QString::number(double(bytes) / kGb, 'f', 1) + QStringLiteral(" GB");
    if (bytes >= kMb)
        return QString::number(double(bytes) / kMb, 'f', 1) + QStringLiteral(" MB");
    if (bytes < kKb)
        return QString::number(bytes) + QStringLiteral(" B");
    return QString::number(qRound64(double(bytes) / kKb)) + QStringLiteral(" KB");
}

QString formatDuration(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    // Counts all minutes, including those in full hours, which is why the form with hours takes
    // the remainder by 60. 3725 seconds are 1 hour and 62 minutes in total, shown as "1:02:05"; 65
    // seconds give "1:05".
    const qint64 minutes = seconds / 60;
    const QString secs = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QString::number(minutes) + QLatin1Char(':') + secs;
    return QString::number(hours) + QLatin1Char(':') +
           QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')) + QLatin1Char(':') + secs;
}

QString downloadProgressLabel(qint64 received, qint64 expected, qint64 speed)
{
    // Without a known size there is nothing to compare with. This also keeps a zero out of the
    // division below.
    if (expected < 1)
        return formatBytes(received);
    const QString head =
        formatBytes(received) + QStringLiteral(" / ") + formatBytes(expected) + QStringLiteral(" · ");
    // A measured speed takes the place of the percentage. With 1572864 of 3145728 bytes, a speed
    // of 524288 ends the label in "512 KB/s", and a speed of 0 ends it in "50%".
    if (speed >= 1)
        return head + formatBytes(speed) + QStringLiteral("/s");
    // Clamped because more bytes can arrive than were announced; the label then stays at 100%.
    const qint64 percent = std::clamp<qint64>(received * 100 / expected, 0, 100);
    return head + QString::number(percent) + QLatin1Char('%');
}

} // namespace MediaTypes
