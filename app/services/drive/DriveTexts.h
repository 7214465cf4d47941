#pragma once

#include "DriveRow.h"
#include "DriveSections.h"
#include "records/CategoryUsage.h"
#include "records/Chat.h"
#include "records/Media.h"
#include "records/ShareLink.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <exception>
#include <functional>
#include <optional>

// The drive's texts and rules derived from rows and records: sizes, dates,
// categories, the chat folders' filters and orders, bulk results and the
// name check. Plain functions without state.
namespace DriveTexts {

// formatBytes without a whole value's ".0": "1 MB", but "1.5 MB".
QString sizeLabel(qint64 bytes);
// "1.5 GB of 5 GB".
QString usageSummary(qint64 used, qint64 limit);
// "09:05" today, "3 Mar" this year, "3 Mar 2024" before; month names are
// English whatever the locale. Empty for a text that is not a time.
QString shortDate(const QString &iso, const QDateTime &now = QDateTime::currentDateTime());

QString categoryLabel(UsageCategory category);
// The lower-case name element keys use ("photos", … "other").
QString categoryName(UsageCategory category);
// The legend colour as ARGB.
quint32 categoryColor(UsageCategory category);
// By the part before "/": photos, videos, audio, else documents (never other).
UsageCategory categoryOfMime(const QString &mimeType);
UsageCategory categoryOfMedia(const Media &media);

// The "category" a chat folder asks the server for; none for all and GIFs.
std::optional<QString> serverCategory(ChatFileFilter filter);
bool matches(ChatFileFilter filter, const Media &media);
// "No videos you received".
QString emptyCopy(ChatFileFilter filter, ChatFolder folder);
// Whether a goes before b in that order (never for newest, which keeps the
// server's order). An unreadable date counts as the epoch, no size as 0.
bool chatRowBefore(const DriveRow &a, const DriveRow &b, ChatFileSort sort);
// Newest keeps the server's order; the others sort a copy.
QList<DriveRow> sortChatRows(const QList<DriveRow> &rows, ChatFileSort sort);
// At least 60 % of the given media are photos or videos.
bool mediaHeavy(const QList<const Media *> &media);
// Files received in a content-locked chat stay in it; an unknown chat is not
// locked.
bool takeOutAllowed(bool fromReceived, const std::optional<Chat> &chat);

struct BulkResult {
    bool failed = false;
    QString text;
};
// One snack text for a run over several rows; names the first failure only.
BulkResult bulkResult(int successes, int failures, const std::function<QString(int)> &successText,
                      const std::optional<QString> &firstError);

// "Anyone", "Password", "Approved only".
QString accessLabel(LinkAccess access);
// A link row's second line: who may open it, "Expired" or "Expires …", and
// "Created …", joined by " · ".
QString linkDetails(const ShareLink &link, const QDateTime &now = QDateTime::currentDateTime());

// What is wrong with a file or folder name, or none.
std::optional<QString> nameProblem(const QString &name);

// The text of a failed restore of a removed file: the file check's message,
// the restore codes' own texts, the server's message, else the general text.
QString restoreErrorText(const std::exception_ptr &error);
// The restore's kind check, also the text of "restore_mismatch".
QString restoreMismatchText();

// The general text of a failure that is not the server's refusal.
QString fallbackText();
// The server's message for a refusal; any other failure is logged (under
// the area) and reads as the general text.
QString failureText(const std::exception_ptr &error, const QString &area = QStringLiteral("drive"));

} // namespace DriveTexts
