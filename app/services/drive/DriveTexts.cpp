/*
 * Turns drive records, rows and errors into the short English texts shown to the user, and holds
 * the small rules for filtering, ordering and naming that go with them. Nothing is kept between
 * calls except constant tables, so the functions can be called in any order. Larger texts are
 * built from smaller ones: a link's details use the access label and the short date, and a failed
 * restore falls back to the general failure text. Where a date is worded, the caller passes the
 * time that counts as now.
 */
#include "DriveTexts.h"

#include "core/Async.h"
#include "core/net/ApiException.h"
#include "records/IsoTime.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaTypes.h"

#include <QtCore/QHash>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace DriveTexts {

QString sizeLabel(qint64 bytes)
{
    QString text = MediaTypes::formatBytes(bytes);
    // The space after ".0" is part of the match, so only a zero decimal right before the unit is
    // cut: "1.0 MB" becomes "1 MB", while "1.05 MB" would stay as it is.
    const qsizetype at = text.indexOf(u".0 "_s);
    if (at >= 0)
        text.replace(at, 3, u" "_s);
    return text;
}

QString usageSummary(qint64 used, qint64 limit)
{
    return sizeLabel(used) + u" of "_s + sizeLabel(limit);
}

QString shortDate(const QString &iso, const QDateTime &now)
{
    const std::optional<QDateTime> parsed = parseIsoTime(iso);
    if (!parsed)
        return QString();
    static const std::array months{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                   u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    // Both times are taken to local time before their days are compared; otherwise a time near
    // midnight could land on the wrong day.
    const QDateTime local = parsed->toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QDate day = local.date();
    if (day == today)
        return QStringLiteral("%1:%2")
            .arg(local.time().hour(), 2, 10, QChar(u'0'))
            .arg(local.time().minute(), 2, 10, QChar(u'0'));
    // QDate counts months from 1 and the array from 0, so March (3) reads entry 2.
    QString text = QString::number(day.day()) + u' ' + months[size_t(day.month() - 1)];
    if (day.year() != today.year())
        text += u' ' + QString::number(day.year());
    return text;
}

QString categoryLabel(UsageCategory category)
{
    // The enum's value is the index, so the order here must follow UsageCategory, and a new
    // category needs an entry here and in categoryColor.
    static const std::array labels{u"Photos"_s, u"Videos"_s, u"Documents"_s, u"Audio"_s, u"Other"_s};
    return labels[size_t(category)];
}

QString categoryName(UsageCategory category)
{
    return categoryLabel(category).toLower();
}

quint32 categoryColor(UsageCategory category)
{
    static constexpr std::array<quint32, 5> colours{0xFF0EA5E9, 0xFF8B5CF6, 0xFF217346, 0xFFE8833A,
                                                    0xFF64748B};
    return colours[size_t(category)];
}

UsageCategory categoryOfMime(const QString &mimeType)
{
    // For "image/png" the slash is at 5 and the view is "image". The view points into mimeType and
    // copies nothing. The comparisons below are case-sensitive.
    const QStringView top = QStringView(mimeType).left(mimeType.indexOf(u'/'));
    // Without a slash there is no top-level type to trust, so even a bare "image" counts as a
    // document.
    if (mimeType.indexOf(u'/') < 0)
        return UsageCategory::Documents;
    if (top == u"image")
        return UsageCategory::Photos;
    if (top == u"video")
        return UsageCategory::Videos;
    if (top == u"audio")
        return UsageCategory::Audio;
    return UsageCategory::Documents;
}

UsageCategory categoryOfMedia(const Media &media)
{
    return categoryOfMime(media.mimeType);
}

std::optional<QString> serverCategory(ChatFileFilter filter)
{
    switch (filter) {
    case ChatFileFilter::Photos:
        return u"photos"_s;
    case ChatFileFilter::Videos:
        return u"videos"_s;
    case ChatFileFilter::Audio:
        return u"audio"_s;
    case ChatFileFilter::Files:
        return u"documents"_s;
    // The server is given no category for these two; matches() can still pick out the GIFs by the
    // media itself.
    case ChatFileFilter::All:
    case ChatFileFilter::Gifs:
        break;
    }
    return std::nullopt;
}

bool matches(ChatFileFilter filter, const Media &media)
{
    const UsageCategory category = categoryOfMedia(media);
    switch (filter) {
    case ChatFileFilter::All:
        return true;
    case ChatFileFilter::Photos:
        // GIFs have a filter of their own, so they are kept out of Photos here and out of Videos
        // below.
        return category == UsageCategory::Photos && !media.isGif();
    case ChatFileFilter::Videos:
        return category == UsageCategory::Videos && !media.isGif();
    case ChatFileFilter::Audio:
        return category == UsageCategory::Audio;
    case ChatFileFilter::Gifs:
        return media.isGif();
    case ChatFileFilter::Files:
        return category == UsageCategory::Documents;
    }
    return false;
}

QString emptyCopy(ChatFileFilter filter, ChatFolder folder)
{
    // Lower-casing the label would turn "GIFs" into "gifs", so that filter gets its word directly.
    const QString kind =
        filter == ChatFileFilter::Gifs ? u"GIFs"_s : DriveNames::filterLabel(filter).toLower();
    return u"No "_s + kind + u" you "_s + DriveNames::chatFolderName(folder);
}

bool chatRowBefore(const DriveRow &a, const DriveRow &b, ChatFileSort sort)
{
    // With 0 for an unreadable date, such a row comes first under Oldest. In the same way a row
    // without a size comes last under Largest and first under Smallest.
    const auto millis = [](const DriveRow &row) -> qint64 {
        const std::optional<QDateTime> at = parseIsoTime(row.date.value_or(QString()));
        return at ? at->toMSecsSinceEpoch() : 0;
    };
    switch (sort) {
    case ChatFileSort::Oldest:
        // The comparisons are strict: equal rows are not before each other in either direction,
        // which std::stable_sort requires of its comparator.
        return millis(a) < millis(b);
    case ChatFileSort::Largest:
        return a.size.value_or(0) > b.size.value_or(0);
    case ChatFileSort::Smallest:
        return a.size.value_or(0) < b.size.value_or(0);
    case ChatFileSort::Newest:
        break;
    }
    return false;
}

QList<DriveRow> sortChatRows(const QList<DriveRow> &rows, ChatFileSort sort)
{
    if (sort == ChatFileSort::Newest)
        return rows;
    QList<DriveRow> sorted = rows;
    // A stable sort leaves rows with equal dates or sizes in the order the server sent them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [sort](const DriveRow &a, const DriveRow &b) { return chatRowBefore(a, b, sort); });
    return sorted;
}

bool mediaHeavy(const QList<const Media *> &media)
{
    // Without this check an empty list would pass the test below, as 0 >= 0.
    if (media.isEmpty())
        return false;
    qsizetype visual = 0;
    for (const Media *m : media) {
        // A null entry is not counted as visual but still counts in the total, so it lowers the
        // share. With 3 visual of 5 the test is 30 >= 30 and holds; with 2 of 4 it is 20 >= 24 and
        // fails.
        if (m && (m->mimeType.startsWith(u"image/"_s) || m->mimeType.startsWith(u"video/"_s)))
            ++visual;
    }
    // Whole numbers keep exactly 60 % on the right side.
    return visual * 10 >= media.size() * 6;
}

bool takeOutAllowed(bool fromReceived, const std::optional<Chat> &chat)
{
    return !fromReceived || !chat || !chat->contentLocked();
}

// With 3 successes, 1 failure, the success text "3 moved" and the error "No access", this gives "3
// moved. 1 of 4 failed: No access". With 0 successes, 2 failures and no error it gives "2 of 2
// failed.".
BulkResult bulkResult(int successes, int failures, const std::function<QString(int)> &successText,
                      const std::optional<QString> &firstError)
{
    if (failures == 0)
        return {false, successText(successes)};
    QString text;
    if (successes > 0)
        text = successText(successes) + u". "_s;
    text += QString::number(failures) + u" of "_s + QString::number(successes + failures) + u" failed"_s;
    text += firstError ? u": "_s + *firstError : u"."_s;
    return {true, text};
}

namespace {

// Refuses path separators, control characters and the Unicode marks that change text direction
// (embeddings, overrides and isolates), which could make a name display in a different order than
// it is stored.
bool forbiddenCodePoint(char32_t c)
{
    return c == u'/' || c == u'\\' || c <= 0x1F || c == 0x7F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString accessLabel(LinkAccess access)
{
    switch (access) {
    case LinkAccess::Anyone:
        return u"Anyone"_s;
    case LinkAccess::Password:
        return u"Password"_s;
    case LinkAccess::Approved:
        return u"Approved only"_s;
    }
    return {};
}

QString linkDetails(const ShareLink &link, const QDateTime &now)
{
    QStringList parts{accessLabel(link.access)};
    // Expiry is tested first, so a link past its date shows "Expired" in place of the date. A live
    // one reads like "Password · Expires 3 Mar · Created 1 Mar".
    if (link.isExpired(now.toUTC()))
        parts.append(u"Expired"_s);
    else if (link.expiresAt)
        parts.append(u"Expires "_s + shortDate(*link.expiresAt, now)); // an unreadable date is empty
    parts.append(u"Created "_s + shortDate(link.createdAt, now));
    return parts.join(u" · "_s);
}

QString restoreMismatchText()
{
    return u"Pick the same kind of file you removed (a photo for a photo, a video for a video…)."_s;
}

// The error must hold an exception, since rethrowing a null exception_ptr is undefined. The same
// goes for failureText.
QString restoreErrorText(const std::exception_ptr &error)
{
    static const QHash<QString, QString> texts{
        {u"restore_mismatch"_s, restoreMismatchText()},
        {u"media_encrypted"_s, u"Files from secret chats can't be put back."_s},
        {u"media_in_use"_s, u"That upload is already used somewhere else. Pick the file again."_s},
        {u"not_removed"_s, u"This file is already back."_s},
    };
    try {
        std::rethrow_exception(error);
    } catch (const MediaValidationError &invalid) {
        return invalid.message();
    } catch (const ApiException &refused) {
        // A code without an entry in the table falls back to the server's own message.
        return texts.value(refused.code(), refused.message());
    } catch (...) {
    }
    // Other exceptions leave the empty handler above and are rethrown inside failureText, which
    // logs them.
    return failureText(error);
}

std::optional<QString> nameProblem(const QString &name)
{
    // The checks run on the trimmed text, but the caller's name stays unchanged; surrounding
    // spaces are not reported as a problem.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return u"Enter a name."_s;
    // Counted in code points, not UTF-16 units, so an emoji stored as a surrogate pair counts
    // once. 255 pass, 256 are refused.
    const QList<uint> codePoints = trimmed.toUcs4();
    if (codePoints.size() > 255)
        return u"Names can be at most 255 characters."_s;
    if (trimmed == u"."_s || trimmed == u".."_s)
        return u"That name isn't allowed."_s;
    if (std::any_of(codePoints.begin(), codePoints.end(),
                    [](uint c) { return forbiddenCodePoint(char32_t(c)); }))
        return u"Names can't contain / or \\."_s;
    return std::nullopt;
}

QString fallbackText()
{
    return u"Something went wrong. Check your connection and try again."_s;
}

QString failureText(const std::exception_ptr &error, const QString &area)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        // The exception's text is read while it is still being handled, and goes to the log only;
        // the user gets the general text.
        qInfo().noquote() << area + u": drive action failed: "_s + currentExceptionText();
    }
    return fallbackText();
}

} // namespace DriveTexts
