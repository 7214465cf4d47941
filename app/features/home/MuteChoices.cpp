/*
 * Asks how long to mute and turns the answer into a UTC text, with the year 9999 standing for
 * forever. pickMuteUntil() shows the fixed spans and, for the custom row, the date and time
 * picker; muteUntilFor() or customMuteUntil() then makes the value. isForever() and mutedLabel()
 * read such values back.
 */
#include "features/home/MuteChoices.h"

#include "core/text/TimeTexts.h"
#include "records/IsoTime.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/pickers/DateTimePicker.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>

namespace MuteChoices {

namespace {

const QString kCustom = QStringLiteral("custom");

struct Choice {
    const char *label;
    std::optional<qint64> seconds;
    const char *icon;
};

// A row's position becomes its sheet key and part of its name, "mute-choice-0" for the first. No
// seconds means forever.
const Choice kChoices[] = {
    {"Mute for 1 hour", 3600, "clock"},     {"Mute for 8 hours", 28800, "clock"},
    {"Mute for 1 day", 86400, "clock"},     {"Mute for 7 days", 604800, "clock"},
    {"Mute for 1 month", 2592000, "clock"}, {"Mute forever", std::nullopt, "bell-off"},
};

// The date and time of the custom choice, suggested an hour from now: a day
// from today to 1 January ten years on, then a time; dismissing either step
// chooses nothing.
QCoro::Task<std::optional<QDateTime>> askCustom(QWidget *context)
{
    const QDateTime suggestion = QDateTime::currentDateTime().addSecs(3600);
    const QDate today = QDate::currentDate();
    DateTimePicker::Request request;
    request.first = today;
    request.last = QDate(today.year() + 10, 1, 1);
    // Taken from the suggestion, since at 23:30 an hour from now is already tomorrow.
    request.initialDay = suggestion.date();
    request.initialTime = QTime(suggestion.time().hour(), suggestion.time().minute());
    request.title = QStringLiteral("Mute until");
    co_return co_await DateTimePicker::pick(context, request);
}

} // namespace

QString isoUtc(const QDateTime &time)
{
    // The Z is literal text, so without toUTC() a local time would be labelled as UTC.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString muteUntilFor(std::optional<qint64> seconds, const QDateTime &now)
{
    if (!seconds)
        return QStringLiteral("9999-12-31T00:00:00.000Z");
    return isoUtc(now.toUTC().addSecs(*seconds));
}

bool isForever(const QString &value)
{
    const std::optional<QDateTime> at = parseIsoTime(value);
    return at && at->toUTC().date().year() > 9998;
}

QString mutedLabel(const QString &value)
{
    const std::optional<QDateTime> at = parseIsoTime(value);
    // isForever() is false for text that does not parse, so that case needs its own test to get
    // this label.
    if (!at || isForever(value))
        return QStringLiteral("Muted forever");
    const QDateTime local = at->toLocalTime();
    return QStringLiteral("Muted until %1 %2, %3")
        .arg(shortMonthName(local.date().month()))
        .arg(local.date().day())
        .arg(clockTime(local));
}

std::optional<QString> customMuteUntil(const QDate &date, const QTime &time, const QDateTime &now)
{
    // Seconds are dropped, so the current minute is refused: 10:05 picked at 10:05:30 becomes
    // 10:05:00, which is not after now.
    const QDateTime moment(date, QTime(time.hour(), time.minute()), QTimeZone::systemTimeZone());
    if (!moment.isValid() || moment <= now)
        return std::nullopt;
    return isoUtc(moment);
}

QCoro::Task<std::optional<QString>> pickMuteUntil(QWidget *context)
{
    // The widget may be destroyed during either wait, so the guard is tested before context is
    // used again.
    QPointer<QWidget> guard(context);
    QList<SheetDialog::Row> rows;
    int n = 0;
    for (const Choice &choice : kChoices) {
        rows.append({QString::number(n), QString::fromUtf8(choice.label), QString::fromLatin1(choice.icon),
                     QStringLiteral("mute-choice-%1").arg(n)});
        ++n;
    }
    rows.append({kCustom, QStringLiteral("Custom…"), QStringLiteral("calendar"),
                 QStringLiteral("mute-choice-custom")});
    const std::optional<QString> key =
        co_await SheetDialog::ask(context, QString(), rows, QStringLiteral("mute-sheet"));
    if (!key)
        co_return std::nullopt;
    // Any other key is a row number written by the loop above, so it is a valid index into
    // kChoices.
    if (*key != kCustom)
        co_return muteUntilFor(kChoices[key->toInt()].seconds);
    if (!guard)
        co_return std::nullopt;
    const std::optional<QDateTime> picked = co_await askCustom(context);
    if (!picked || !guard)
        co_return std::nullopt;
    // Reads the clock afresh, as the picked time may have passed while the picker was open.
    const std::optional<QString> value =
        customMuteUntil(picked->date(), picked->time(), QDateTime::currentDateTime());
    if (!value)
        showSnackBar(context, QStringLiteral("Pick a time in the future."), 4000);
    co_return value;
}

} // namespace MuteChoices
