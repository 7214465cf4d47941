#pragma once

#include "features/viewers/PlaceMap.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

// What a location message says: where it is, whether it is live, and the
// title and subtitle its views show.
namespace LocationTexts {

struct Description {
    bool live = false;
    GeoPoint position;
    QString title;
    QString subtitle;
};

// A location without numbers reads as 0, 0.
GeoPoint positionOf(const QJsonObject &location);
// `now` defaults to the texts' clock.
bool isLiveNow(const QJsonObject &location, const QDateTime &now = {});
Description describe(const QJsonObject &location, const QDateTime &now = {});

// "12 min left", "1 h left", "1 h 30 min left", "less than a minute left":
// the time until a live location ends, in whole minutes.
QString leftUntil(const QDateTime &until, const QDateTime &now = {});
// "just now", "5 min ago", "2 h ago": the age of a live location's position.
QString agoText(const QDateTime &since, const QDateTime &now = {});
// The point's latitude and longitude with five decimals each, "52.52000, 13.40500".
QString pointText(GeoPoint point);
// The outside web map's search page for the point.
QUrl mapsSearchUrl(double latitude, double longitude);
// The shortest decimal text that reads back as the same number, ".0" on whole numbers.
QString coordinateText(double value);

} // namespace LocationTexts
