/*
 * Reads sharing links, maps access rules to and from their names, and judges a link's expiry
 * against a given time. The expiry stays text in the record and is parsed anew on each check.
 */
#include "records/ShareLink.h"

#include "records/EnumByName.h"
#include "records/IsoTime.h"
#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

// Serves both directions, so a new access rule needs its name here to be read and written.
const std::initializer_list<std::pair<const char *, LinkAccess>> kAccessNames{
    {"anyone", LinkAccess::Anyone}, {"password", LinkAccess::Password}, {"approved", LinkAccess::Approved}};

} // namespace

LinkAccess linkAccessFrom(const JsonValue &value)
{
    // An unknown name falls back to the strictest rule, so it cannot open a link wider than
    // intended.
    return enumByName(value, kAccessNames, LinkAccess::Approved);
}

QString linkAccessName(LinkAccess access)
{
    return enumName(access, kAccessNames);
}

ShareLink ShareLink::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ShareLink link;
    link.id = in.string(u"id"_s);
    // Read without being stored; the record has no field for the code.
    in.optString(u"code"_s);
    link.url = in.stringOr(u"url"_s, QString());
    link.itemId = in.stringOr(u"item_id"_s, QString());
    link.access = linkAccessFrom(in.value(u"access"_s));
    link.hasPassword = in.trueOnly(u"has_password"_s);
    link.expiresAt = in.optString(u"expires_at"_s);
    link.disabled = in.trueOnly(u"disabled"_s);
    link.viewCount = in.numberOr(u"view_count"_s, 0);
    link.downloadCount = in.numberOr(u"download_count"_s, 0);
    link.createdAt = in.stringOr(u"created_at"_s, QString());
    link.itemName = in.stringOr(u"item_name"_s, QString());
    link.itemKind = in.optString(u"item_kind"_s);
    link.mimeType = in.optString(u"mime_type"_s);
    in.optNumber(u"size"_s);
    link.takenDown = in.trueOnly(u"taken_down"_s);
    return link;
}

bool ShareLink::isLive(const QDateTime &now) const
{
    if (disabled)
        return false;
    const std::optional<QDateTime> expiry = expiresAt ? parseIsoTime(*expiresAt) : std::nullopt;
    // The expiry instant itself is already too late: a link expiring at 12:00 is live at 11:59 and
    // not at 12:00.
    return !expiry || *expiry > now;
}

bool ShareLink::isExpired(const QDateTime &now) const
{
    const std::optional<QDateTime> expiry = expiresAt ? parseIsoTime(*expiresAt) : std::nullopt;
    // Uses the same boundary as isLive, so an enabled link is either live or expired.
    return expiry && *expiry <= now;
}
