/*
 * Reads a call from JSON and words it for display. tryParse reduces the call type to one of two
 * texts, so title can choose its noun through isVideo alone. title then takes its verb from the
 * outcome and the side asking, and durationLabel formats the seconds as a clock.
 */
#include "records/MessageCall.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

std::optional<MessageCall> MessageCall::tryParse(const JsonValue &json, const QString &path)
{
    if (!json.isObject())
        return std::nullopt;
    const JsonReader in(json, path);
    MessageCall call;
    call.callId = json["call_id"].toString();
    // Anything but the exact text "video" becomes audio, a missing type included.
    call.callType = json["call_type"].toString() == QLatin1String("video") ? u"video"_s : u"audio"_s;
    call.outcome = json["outcome"].toString();
    call.durationSeconds = in.optNumber(u"duration_seconds"_s);
    return call;
}

QString MessageCall::title(bool own) const
{
    const QString noun = isVideo() ? u"video call"_s : u"call"_s;
    if (outcome == QLatin1String("missed"))
        return u"Missed "_s + noun;
    if (outcome == QLatin1String("declined"))
        return u"Declined "_s + noun;
    // The side that did not place the call sees a cancelled one as missed.
    if (outcome == QLatin1String("cancelled"))
        return (own ? u"Cancelled "_s : u"Missed "_s) + noun;
    return (own ? u"Outgoing "_s : u"Incoming "_s) + noun;
}

std::optional<QString> MessageCall::durationLabel() const
{
    if (!durationSeconds)
        return std::nullopt;
    // 65 seconds give "1:05" and 3725 give "1:02:05"; minutes are padded only after hours.
    const qint64 total = *durationSeconds;
    const qint64 hours = total / 3600;
    const qint64 seconds = total % 60;
    auto twoDigits = [](qint64 value) { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); };
    if (hours == 0)
        return QString::number(total / 60) + u':' + twoDigits(seconds);
    return QString::number(hours) + u':' + twoDigits((total / 60) % 60) + u':' + twoDigits(seconds);
}
