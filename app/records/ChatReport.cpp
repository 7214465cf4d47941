/*
 * Flattens a report's JSON into one record: the two users become PublicUser values, while the
 * nested message is reduced to three fields. At the top level just id and created_at are required.
 */
#include "records/ChatReport.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ChatReport ChatReport::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ChatReport report;
    report.id = in.string(u"id"_s);
    if (const auto reporter = in.optObject(u"reporter"_s))
        report.reporter = PublicUser::fromJson(reporter->json(), reporter->path());
    if (const auto reported = in.optObject(u"reported_user"_s))
        report.reportedUser = PublicUser::fromJson(reported->json(), reported->path());
    // Without a message object the type and excerpt stay empty and messageLive keeps its false
    // default.
    if (const auto message = in.optObject(u"message"_s)) {
        report.messageType = message->optString(u"type"_s);
        report.messageExcerpt = message->optString(u"excerpt"_s);
        report.messageLive = message->boolOr(u"live"_s, false);
    }
    report.reason = in.stringOr(u"reason"_s, u"other"_s);
    report.details = in.optString(u"details"_s);
    report.createdAt = in.string(u"created_at"_s);
    in.optString(u"message_id"_s);
    in.optString(u"resolution"_s);
    return report;
}
