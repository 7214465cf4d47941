/*
 * Turns the JSON of a location message into the words and the link its views show. `describe` is
 * the main path: it fixes one moment as now, decides from `live_until` whether the location is
 * still live, and builds title and subtitle from the smaller helpers. Nothing is stored between
 * calls, and where a function takes a moment, an invalid one means the `TextClock` time.
 */
#include "features/viewers/LocationTexts.h"

#include "core/text/TextClock.h"
#include "records/IsoTime.h"

#include <QtCore/QLocale>
#include <QtCore/QUrlQuery>

#include <cmath>

namespace LocationTexts {

namespace {

std::optional<QDateTime> timeOf(const QJsonObject &location, const QString &key)
{
    const QJsonValue value = location.value(key);
    return value.isString() ? parseIsoTime(value.toString()) : std::nullopt;
}

} // namespace

GeoPoint positionOf(const QJsonObject &location)
{
    return {location.value(QStringLiteral("latitude")).toDouble(0),
            location.value(QStringLiteral("longitude")).toDouble(0)};
}

bool isLiveNow(const QJsonObject &location, const QDateTime &at)
{
    const QDateTime now = at.isValid() ? at : TextClock::instance().now();
    const std::optional<QDateTime> until = timeOf(location, QStringLiteral("live_until"));
    // The end itself no longer counts: at exactly `live_until` the location is not live.
    return until && *until > now;
}

Description describe(const QJsonObject &location, const QDateTime &at)
{
    const QDateTime now = at.isValid() ? at : TextClock::instance().now();
    Description out;
    out.position = positionOf(location);
    // Passing the resolved `now` on keeps the live flag and the texts on the same moment, even if
    // the clock crosses the end meanwhile.
    out.live = isLiveNow(location, now);
    const std::optional<QDateTime> until = timeOf(location, QStringLiteral("live_until"));
    if (out.live) {
        out.title = QStringLiteral("Live location");
        QStringList parts;
        if (std::optional<QDateTime> updated = timeOf(location, QStringLiteral("live_updated_at")))
            parts.append(QStringLiteral("updated ") + agoText(*updated, now));
        // `until` holds a value here, since `isLiveNow` is true only when the same key gave a
        // time.
        parts.append(leftUntil(*until, now));
        out.subtitle = parts.join(QStringLiteral(" · "));
        return out;
    }
    // A past end wins over a label, so an ended share reads as ended whatever it was called.
    if (until)
        out.title = QStringLiteral("Live location ended");
    else {
        const QString label = location.value(QStringLiteral("label")).toString();
        out.title = label.isEmpty() ? QStringLiteral("Location") : label;
    }
    out.subtitle = pointText(out.position);
    return out;
}

QString coordinateText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // So 52 becomes "52.0", while 52.52 and exponent forms such as 1e-07 stay as they are, as do
    // infinities and NaN.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString leftUntil(const QDateTime &until, const QDateTime &at)
{
    const QDateTime now = at.isValid() ? at : TextClock::instance().now();
    // Whole minutes, rounded down: 59.5 minutes ahead is "59 min left".
    const qint64 minutes = now.secsTo(until) / 60;
    if (minutes < 1)
        return QStringLiteral("less than a minute left");
    if (minutes < 60)
        return QStringLiteral("%1 min left").arg(minutes);
    const qint64 hours = minutes / 60;
    // 90 minutes give 1 hour and a rest of 30, "1 h 30 min left"; 120 leave no rest, "2 h left".
    const qint64 rest = minutes - 60 * hours;
    if (rest == 0)
        return QStringLiteral("%1 h left").arg(hours);
    return QStringLiteral("%1 h %2 min left").arg(hours).arg(rest);
}

QString agoText(const QDateTime &since, const QDateTime &at)
{
    const QDateTime now = at.isValid() ? at : TextClock::instance().now();
    const qint64 seconds = since.secsTo(now);
    // An update stamped ahead of now gives negative seconds and also reads as just now.
    if (seconds < 60)
        return QStringLiteral("just now");
    // 3599 seconds are 59 whole minutes and stay in minutes; 3600 become "1 h ago".
    if (seconds / 60 >= 60)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 min ago").arg(seconds / 60);
}

QString pointText(GeoPoint point)
{
    return QString::number(point.latitude, 'f', 5) + QStringLiteral(", ") +
           QString::number(point.longitude, 'f', 5);
}

QUrl mapsSearchUrl(double latitude, double longitude)
{
    QUrl url(QStringLiteral("https://www.google.com/maps/search/"));
    url.setQuery(QStringLiteral("api=1&query=") + coordinateText(latitude) + QLatin1Char(',') +
                 coordinateText(longitude));
    return url;
}

} // namespace LocationTexts
