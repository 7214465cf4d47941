#include "features/viewers/LocationTexts.h"

#include "core/text/TextClock.h"
#include "core/text/TimeTexts.h"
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

QString timeLeft(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(1, (seconds + 59) / 60);
    if (minutes < 60)
        return QStringLiteral("%1 min left").arg(minutes);
    return QStringLiteral("%1 h left").arg((minutes + 59) / 60);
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
    return until && *until > now;
}

Description describe(const QJsonObject &location, const QDateTime &at)
{
    const QDateTime now = at.isValid() ? at : TextClock::instance().now();
    Description out;
    out.position = positionOf(location);
    out.live = isLiveNow(location, now);
    const std::optional<QDateTime> until = timeOf(location, QStringLiteral("live_until"));
    if (out.live) {
        out.title = QStringLiteral("Live location");
        QStringList parts;
        if (std::optional<QDateTime> updated = timeOf(location, QStringLiteral("live_updated_at")))
            parts.append(QStringLiteral("updated ") + relativeTime(*updated).toLower());
        parts.append(timeLeft(now.secsTo(*until)));
        out.subtitle = parts.join(QStringLiteral(" · "));
        return out;
    }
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
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString leftUntil(const QDateTime &until, const QDateTime &at)
{
    const QDateTime now = at.isValid() ? at : TextClock::instance().now();
    return timeLeft(now.secsTo(until));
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
