/*
 * Maps a file's extension or MIME type to the glyph, colour, icon name and short label that stand
 * for it, and decides which files count as small text. Two independent routes lead to a glyph:
 * fileTypeLook searches a table of extension patterns and also gives a colour, while fileIconFor
 * compares MIME types and gives the glyph alone. iconName and glyphLabel then turn a glyph into
 * something to draw. Nothing is stored between calls except constant expressions built on first
 * use.
 */
#include "features/thread/bubble/contents/FileLooks.h"

#include "services/media/MediaTypes.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace FileLooks {
namespace {

// One entry of the table: a pattern for an extension without its dot, and the look it stands for.
struct LookRow {
    QRegularExpression pattern;
    FileTypeLook look;
};

// Built once, on the first call, so the expressions are not constructed again for each lookup. The
// ^ and $ make a pattern cover the entire extension: "docx" fits docx?, while "docm" fits no row.
// The patterns are lower case and match case-sensitively, so the text must be lower-cased before
// it is tried.
const QList<LookRow> &lookRows()
{
    static const QList<LookRow> rows{
        {QRegularExpression(u"^pdf$"_s), {QColor(0xFFE5252Au), FileGlyph::Pdf}},
        {QRegularExpression(u"^(docx?|odt|rtf|pages)$"_s), {QColor(0xFF2B579Au), FileGlyph::TextDocument}},
        {QRegularExpression(u"^(xlsx?|ods|numbers|csv)$"_s), {QColor(0xFF217346u), FileGlyph::Table}},
        {QRegularExpression(u"^(pptx?|odp|key)$"_s), {QColor(0xFFD24726u), FileGlyph::Slides}},
        {QRegularExpression(u"^(zip|rar|7z|tar|gz|tgz|bz2|xz)$"_s),
         {QColor(0xFF8E6C2Du), FileGlyph::Archive}},
        {QRegularExpression(u"^(apk|aab|xapk)$"_s), {QColor(0xFF2BB673u), FileGlyph::Android}},
        {QRegularExpression(u"^(exe|msi|msix)$"_s), {QColor(0xFF0078D4u), FileGlyph::Windows}},
        {QRegularExpression(u"^(dmg|pkg|ipa)$"_s), {QColor(0xFF555555u), FileGlyph::Apple}},
        {QRegularExpression(u"^(mp3|wav|ogg|oga|opus|m4a|flac|aac)$"_s),
         {QColor(0xFFE8833Au), FileGlyph::Audio}},
        {QRegularExpression(u"^(mp4|mov|mkv|webm|avi|m4v|3gp)$"_s), {QColor(0xFF8B5CF6u), FileGlyph::Video}},
        {QRegularExpression(u"^(jpe?g|png|gif|webp|heic|bmp|svg|tiff?)$"_s),
         {QColor(0xFF0EA5E9u), FileGlyph::Image}},
        {QRegularExpression(u"^(js|ts|tsx|jsx|py|go|dart|java|kt|c|cpp|h|cs|rb|php|rs|swift|sh|json|xml|html|"
                            "css|sql|ya?ml)$"_s),
         {QColor(0xFF475569u), FileGlyph::Code}},
        {QRegularExpression(u"^(txt|md|log)$"_s), {QColor(0xFF64748Bu), FileGlyph::Article}},
    };
    return rows;
}

} // namespace

std::optional<FileTypeLook> fileTypeLook(const QString &extension)
{
    const QString lower = extension.toLower();
    // The first match ends the search, so an extension put into two rows would take the look of
    // the upper one. "JPEG" becomes "jpeg", fits jpe?g and gets the Image look; an empty or
    // unlisted extension gets no look.
    for (const LookRow &row : lookRows()) {
        if (row.pattern.match(lower).hasMatch())
            return row.look;
    }
    return std::nullopt;
}

// Complete types are compared exactly and case-sensitively, the three media families by prefix. A
// type that fits nothing, such as "text/html" or an empty string, ends as Generic.
FileGlyph fileIconFor(const QString &mimeType)
{
    if (mimeType == "application/pdf"_L1)
        return FileGlyph::Pdf;
    if (mimeType == "application/zip"_L1 || mimeType == "application/vnd.rar"_L1 ||
        mimeType == "application/x-rar-compressed"_L1 || mimeType == "application/x-7z-compressed"_L1)
        return FileGlyph::Archive;
    if (mimeType == "application/vnd.android.package-archive"_L1)
        return FileGlyph::Android;
    // The two routes can disagree: text/csv is a TextDocument here, while the extension "csv" is a
    // Table in lookRows.
    if (mimeType == "text/plain"_L1 || mimeType == "text/csv"_L1)
        return FileGlyph::TextDocument;
    if (mimeType.startsWith("image/"_L1))
        return FileGlyph::Image;
    if (mimeType.startsWith("video/"_L1))
        return FileGlyph::Video;
    if (mimeType.startsWith("audio/"_L1))
        return FileGlyph::Audio;
    return FileGlyph::Generic;
}

QString iconName(FileGlyph glyph)
{
    // Without a default case, a compiler with switch warnings can point out a glyph that was added
    // to the enum but not here. Generic leaves the switch and takes the bare page at the end.
    switch (glyph) {
    case FileGlyph::Pdf:
        return u"file-pdf"_s;
    case FileGlyph::TextDocument:
        return u"document"_s;
    case FileGlyph::Table:
        return u"file-table"_s;
    case FileGlyph::Slides:
        return u"file-slides"_s;
    case FileGlyph::Archive:
        return u"file-archive"_s;
    case FileGlyph::Android:
        return u"android"_s;
    case FileGlyph::Windows:
        return u"monitor"_s;
    case FileGlyph::Apple:
        return u"apple"_s;
    case FileGlyph::Audio:
        return u"file-audio"_s;
    case FileGlyph::Video:
        return u"file-video"_s;
    case FileGlyph::Image:
        return u"image"_s;
    case FileGlyph::Code:
        return u"code"_s;
    case FileGlyph::Article:
        return u"article"_s;
    case FileGlyph::Generic:
        break;
    }
    return u"file"_s;
}

QString mimeIconName(const QString &mimeType)
{
    // By MIME type a video is a film and a sound a note, not a typed page.
    const FileGlyph glyph = fileIconFor(mimeType);
    // Both families are caught before iconName, which would answer "file-video" and "file-audio".
    if (glyph == FileGlyph::Video)
        return u"film"_s;
    if (glyph == FileGlyph::Audio)
        return u"music"_s;
    return iconName(glyph);
}

QString fileSizeLabel(qint64 bytes, const QString &extension)
{
    return MediaTypes::formatBytes(bytes) + u' ' + extension.toUpper();
}

bool opensAsText(const Media &media)
{
    // Anchored only at the end, so the last extension decides: "notes.MD" matches and
    // "data.json.zip" does not.
    static const QRegularExpression textNames(u"\\.(txt|log|md|csv|json)$"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    // The size is tested first and overrides both type and name. The limit is inclusive: 2,097,152
    // bytes still pass, one byte more does not. The size comes from the record, so the answer is
    // there before the file is downloaded, as DocumentOpening::open needs.
    if (media.fileSize > kTextViewerLimit)
        return false;
    // One sign is enough: a text/plain file passes whatever it is called, and a missing name
    // becomes an empty string that matches nothing.
    return media.mimeType == "text/plain"_L1 ||
           textNames.match(media.fileName.value_or(QString())).hasMatch();
}

QString glyphLabel(FileGlyph glyph)
{
    // Has the same cases as iconName, so a new glyph needs an entry in both; without one here it
    // is labelled "FILE".
    switch (glyph) {
    case FileGlyph::Pdf:
        return u"PDF"_s;
    case FileGlyph::TextDocument:
        return u"DOC"_s;
    case FileGlyph::Table:
        return u"TAB"_s;
    case FileGlyph::Slides:
        return u"PPT"_s;
    case FileGlyph::Archive:
        return u"ZIP"_s;
    case FileGlyph::Android:
        return u"APK"_s;
    case FileGlyph::Windows:
        return u"WIN"_s;
    case FileGlyph::Apple:
        return u"PKG"_s;
    case FileGlyph::Audio:
        return u"♪"_s;
    case FileGlyph::Video:
        return u"▶"_s;
    case FileGlyph::Image:
        return u"IMG"_s;
    case FileGlyph::Code:
        return u"</>"_s;
    case FileGlyph::Article:
        return u"TXT"_s;
    case FileGlyph::Generic:
        break;
    }
    return u"FILE"_s;
}

} // namespace FileLooks
