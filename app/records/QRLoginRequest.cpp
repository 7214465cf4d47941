/*
 * Reads a login request from JSON and words its platform for display. A request that names no
 * platform counts as "web", which platformLabel shows as "the web".
 */
#include "records/QRLoginRequest.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

QRLoginRequest QRLoginRequest::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    QRLoginRequest request{in.stringOr(u"platform"_s, u"web"_s), in.stringOr(u"device_name"_s, u"New device"_s)};
    in.time(u"created_at"_s);
    in.optBool(u"approved"_s);
    return request;
}

QString QRLoginRequest::platformLabel() const
{
    static const QHash<QString, QString> labels{
        {u"web"_s, u"the web"_s},     {u"windows"_s, u"Windows"_s}, {u"macos"_s, u"macOS"_s},
        {u"linux"_s, u"Linux"_s},     {u"android"_s, u"Android"_s}, {u"ios"_s, u"iOS"_s},
    };
    // A platform not in the table is shown as its own text.
    return labels.value(platform, platform);
}
