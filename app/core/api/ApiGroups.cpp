/*
 * Builds the requests for groups, their members, bans, administration and forum topics, and turns
 * the answers into typed records. A method makes its path with a helper that escapes the ids,
 * fills a JsonBody if there is something to send, awaits the ApiService and decodes the answer. No
 * state is kept between calls, so the methods can run in any order. Arguments are held by value in
 * the coroutine frame, while the ApiService is a reference that must stay alive until the task
 * ends. Optional values need care: some are left out of the body when unset, others go out as JSON
 * null.
 */
#include "core/api/ApiGroups.h"
#include "core/api/ApiRecords.h"

#include "core/api/ApiMessages.h"
#include "core/api/JsonBody.h"
#include "records/JsonReader.h"

using namespace ApiAnswers;

namespace {

// Has no trailing slash: createGroup posts to it as it stands, and groupPath adds the slash before
// the id.
const QString kGroups = QStringLiteral("/api/v1/groups");

QString groupPath(const QString &groupId)
{
    return kGroups + QLatin1Char('/') + ApiPath::segment(groupId);
}


// Unset and false are different here: false is written as false, while an unset value leaves the
// key out, so the request says nothing about that setting.
void addIfSet(JsonBody &body, const QString &key, const std::optional<bool> &value)
{
    if (value)
        body.add(key, *value);
}

// A plain function, not a coroutine: the body is turned into text before the task is returned, so
// it may be a temporary. Callers await the task in the same expression, which also keeps a
// temporary path alive until the answer arrives.
QCoro::Task<ApiAnswer> send(ApiService &api, const char *method, const QString &path, const JsonBody &body)
{
    return api.request(method, path, body.text());
}

// A count member of an answer that may be left out (read as 0); a count of
// another type is a format error.
qint64 countOf(const ApiAnswer &answer, const QString &key)
{
    // Either the whole object or just the key may be absent, and both give 0. A caller therefore
    // can't tell a reported zero from a count that was not sent.
    const std::optional<QJsonObject> data = optObject(answer);
    if (!data)
        return 0;
    // Conversion and reading both run inside the lambda, so decode covers a failure in either.
    return decode([&] { return JsonReader(JsonValue::fromQt(*data)).integerOr(key, 0); });
}

QList<GroupMember> firstMembers(QList<GroupMember> members, qsizetype limit)
{
    // The size check matters because resize on a shorter list would pad it with
    // default-constructed members. With a limit of 20, 23 members become 20 and 7 stay 7.
    if (members.size() > limit)
        members.resize(limit);
    return members;
}

} // namespace

// --- shared ----------------------------------------------------------------------------

QString ApiGroups::groupOrChannelPath(const QString &chatId, bool channel)
{
    // The id is not checked against the flag, so the caller has to know which kind of chat it
    // holds: the same id gives two different addresses.
    return (channel ? QStringLiteral("/api/v1/channels/") : QStringLiteral("/api/v1/groups/")) +
           ApiPath::segment(chatId);
}

// Keeps "no text" apart from "empty text": an unset optional becomes JSON null, an empty string
// stays a string. Use it where the key must be present in both cases.
QJsonValue ApiGroups::textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The fields are written by ApiMessages::addReportBody, so a change to the report format there
// also reaches group reports.
QByteArray ApiGroups::reportBody(const QString &reason, const std::optional<QString> &details)
{
    JsonBody body;
    ApiMessages::addReportBody(body, reason, details);
    return body.text();
}

// --- groups ----------------------------------------------------------------------------

QCoro::Task<Chat> ApiGroups::createGroup(ApiService &api, QString name, std::optional<QString> description)
{
    JsonBody body;
    body.add(QStringLiteral("name"), name);
    // The key is sent even without a description, then as null.
    body.add(QStringLiteral("description"), textOrNull(description));
    const ApiAnswer answer = co_await send(api, "POST", kGroups, body);
    co_return ApiRecords::record<Chat>(answer);
}

// The description comes before the name, and both are QString, so swapped arguments would still
// compile. Both are sent each time: to change one of them, pass the current value of the other,
// since an empty string is sent as an empty string.
QCoro::Task<Chat> ApiGroups::updateGroup(ApiService &api, QString groupId, QString description, QString name)
{
    JsonBody body;
    body.add(QStringLiteral("name"), name);
    body.add(QStringLiteral("description"), description);
    const ApiAnswer answer = co_await send(api, "PATCH", groupPath(groupId), body);
    co_return ApiRecords::record<Chat>(answer);
}

QCoro::Task<> ApiGroups::deleteGroup(ApiService &api, QString groupId)
{
    co_await api.remove(groupPath(groupId));
}

// Sends no cursor and returns just the rows of this one answer; listGroupMembersPage is the
// variant for walking through a long list.
QCoro::Task<QList<GroupMember>> ApiGroups::listGroupMembers(ApiService &api, QString groupId)
{
    const ApiAnswer answer = co_await api.get(groupPath(groupId) + QStringLiteral("/members"));
    co_return ApiRecords::records<GroupMember>(answer);
}

QCoro::Task<Page<GroupMember>> ApiGroups::listGroupMembersPage(ApiService &api, QString groupId,
                                                               std::optional<QString> cursor)
{
    // The cursor is unset for the first page and is then taken from the page before.
    const QString path =
        groupPath(groupId) + QStringLiteral("/members") + ApiPath::qs({{QStringLiteral("cursor"), cursor}});
    Page<GroupMember> page = co_await api.requestPage<GroupMember>(path, &fromQtJson<GroupMember>);
    co_return page;
}

QCoro::Task<QList<GroupMember>> ApiGroups::searchGroupMembers(ApiService &api, QString groupId, QString query)
{
    // One constant serves both as the limit asked of the server and as the cut made on the result,
    // so the two can't drift apart.
    constexpr int kLimit = 20;
    // The typed text is encoded on its own, so a character such as & can't start another
    // parameter. A search for "ann" ends in "/members?q=ann&limit=20".
    const ApiAnswer answer =
        co_await api.get(groupPath(groupId) + QStringLiteral("/members?q=") + ApiPath::queryComponent(query) +
                         QStringLiteral("&limit=") + QString::number(kLimit));
    // The answer is cut here as well, so callers get at most 20 rows even if more arrive; the
    // order of the answer is kept.
    co_return firstMembers(ApiRecords::records<GroupMember>(answer), kLimit);
}

QCoro::Task<GroupMember> ApiGroups::addGroupMember(ApiService &api, QString groupId, QString userId)
{
    const ApiAnswer answer = co_await send(api, "POST", groupPath(groupId) + QStringLiteral("/members"),
                                           JsonBody().add(QStringLiteral("user_id"), userId));
    co_return ApiRecords::record<GroupMember>(answer);
}

QCoro::Task<> ApiGroups::removeGroupMember(ApiService &api, QString groupId, QString userId)
{
    co_await api.remove(groupPath(groupId) + QStringLiteral("/members/") + ApiPath::segment(userId));
}

QCoro::Task<> ApiGroups::reportGroup(ApiService &api, QString groupId, QString reason,
                                     std::optional<QString> details)
{
    co_await api.request("POST", groupPath(groupId) + QStringLiteral("/reports"),
                         reportBody(reason, details));
}

// --- bans ------------------------------------------------------------------------------

namespace {

// Banning posts to this address and unbanning removes it, so both calls need the same channel flag
// to reach the same ban.
QString banPath(const QString &chatId, const QString &userId, bool channel)
{
    return ApiGroups::groupOrChannelPath(chatId, channel) + QStringLiteral("/bans/") +
           ApiPath::segment(userId);
}

} // namespace

QCoro::Task<> ApiGroups::banGroupMember(ApiService &api, QString chatId, QString userId, QString reason,
                                        bool channel)
{
    JsonBody body;
    // An empty reason leaves the key out instead of sending an empty text; the ban is requested
    // either way.
    if (!reason.isEmpty())
        body.add(QStringLiteral("reason"), reason);
    co_await send(api, "POST", banPath(chatId, userId, channel), body);
}

QCoro::Task<> ApiGroups::unbanGroupMember(ApiService &api, QString chatId, QString userId, bool channel)
{
    co_await api.remove(banPath(chatId, userId, channel));
}

QCoro::Task<QList<GroupBan>> ApiGroups::listGroupBans(ApiService &api, QString chatId, bool channel)
{
    const ApiAnswer answer = co_await api.get(groupOrChannelPath(chatId, channel) + QStringLiteral("/bans"));
    co_return ApiRecords::records<GroupBan>(answer);
}

// --- chat administration ---------------------------------------------------------------

QCoro::Task<GroupMember> ApiGroups::setAdmin(ApiService &api, QString chatId, QString userId,
                                             std::optional<QJsonObject> rights, QString role,
                                             bool includeTitle, std::optional<QString> title)
{
    JsonBody body;
    body.add(QStringLiteral("role"), role);
    // Unset rights are not mentioned in the request, whereas an empty object is sent as one.
    if (rights)
        body.add(QStringLiteral("rights"), *rights);
    // The title has three states: with includeTitle false the key is absent and any given title is
    // ignored; with it true, an unset title goes out as null and "Helper" as "Helper".
    if (includeTitle)
        body.add(QStringLiteral("title"), textOrNull(title));
    const ApiAnswer answer = co_await send(
        api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/admins/") + ApiPath::segment(userId), body);
    co_return ApiRecords::record<GroupMember>(answer);
}

// The password travels in the request body, not in the address. No record comes back, so a caller
// that shows the owner has to refresh its own copy.
QCoro::Task<> ApiGroups::transferOwnership(ApiService &api, QString chatId, QString userId, QString password)
{
    JsonBody body;
    body.add(QStringLiteral("user_id"), userId);
    body.add(QStringLiteral("password"), password);
    co_await send(api, "POST", ApiPath::chat(chatId) + QStringLiteral("/owner"), body);
}

QCoro::Task<GroupPermissions> ApiGroups::setGroupPermissions(ApiService &api, QString chatId,
                                                             QJsonObject permissions)
{
    const ApiAnswer answer = co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/permissions"),
                                           JsonBody().add(QStringLiteral("permissions"), permissions));
    // The result is read from the "permissions" member of the answer, not copied from the
    // argument, so the caller sees what the server reports.
    const QJsonObject data = object(answer);
    const std::optional<GroupPermissions> stored = decode([&] {
        return GroupPermissions::maybeFromJson(JsonValue::fromQt(data.value(QStringLiteral("permissions"))));
    });
    // Without readable permissions there is nothing to return, so the call throws even though the
    // server has answered; the change may already be in effect.
    if (!stored)
        throw ApiException::invalidResponse(200);
    co_return *stored;
}

QCoro::Task<QList<MemberRestriction>> ApiGroups::listRestrictions(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/restrictions"));
    co_return ApiRecords::records<MemberRestriction>(answer);
}

QCoro::Task<std::optional<MemberRestriction>> ApiGroups::setRestriction(ApiService &api, QString chatId,
                                                                        QString userId,
                                                                        QJsonObject permissions,
                                                                        std::optional<QDateTime> until)
{
    JsonBody body;
    body.add(QStringLiteral("permissions"), permissions);
    // Local times are converted to UTC before formatting: 14:30 at UTC+2 is sent as 12:30:00.000Z,
    // so the zone of the device does not shift the end. An unset value is sent as null. A set
    // value must be a valid date-time, because an invalid one formats to an empty string.
    body.add(QStringLiteral("until"),
             until ? QJsonValue(until->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null));
    const ApiAnswer answer = co_await send(
        api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/restrictions/") + ApiPath::segment(userId), body);
    // An answer without data is a normal result here and becomes nullopt. The test has to come
    // before the record is decoded, which needs data to read.
    if (answer.data.isUndefined() || answer.data.isNull())
        co_return std::nullopt;
    co_return ApiRecords::record<MemberRestriction>(answer);
}

QCoro::Task<> ApiGroups::deleteRestriction(ApiService &api, QString chatId, QString userId)
{
    co_await api.remove(ApiPath::chat(chatId) + QStringLiteral("/restrictions/") + ApiPath::segment(userId));
}

// Slow mode and join approval are part of every request, so a caller that only flips one switch
// must pass their current values too. The switches in the last argument are sent only when set.
QCoro::Task<QJsonObject> ApiGroups::setGroupControls(ApiService &api, QString chatId, bool joinApproval,
                                                     std::optional<qint64> slowModeSeconds,
                                                     GroupControlsUpdate switches)
{
    JsonBody body;
    // Unset goes out as null, while a set 0 goes out as the number 0.
    body.add(QStringLiteral("slow_mode_seconds"),
             slowModeSeconds ? QJsonValue(*slowModeSeconds) : QJsonValue(QJsonValue::Null));
    body.add(QStringLiteral("join_approval"), joinApproval);
    addIfSet(body, QStringLiteral("comments_enabled"), switches.commentsEnabled);
    addIfSet(body, QStringLiteral("sign_messages"), switches.signMessages);
    addIfSet(body, QStringLiteral("aggressive_antispam"), switches.aggressiveAntispam);
    addIfSet(body, QStringLiteral("protected_content"), switches.protectedContent);
    const ApiAnswer answer = co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/controls"), body);
    // The object is handed on undecoded, so its members still have to be checked by the caller.
    co_return object(answer);
}

QCoro::Task<ReactionSettings> ApiGroups::setReactionSettings(ApiService &api, QString chatId,
                                                             QStringList allowed, qint64 maxPerMessage,
                                                             QString mode)
{
    JsonBody body;
    body.add(QStringLiteral("mode"), mode);
    // The list counts only in mode "some"; in another mode it is dropped without notice. In mode
    // "some" an empty list is still sent, as [].
    if (mode == QLatin1String("some"))
        body.add(QStringLiteral("allowed"), QJsonArray::fromStringList(allowed));
    body.add(QStringLiteral("max_per_message"), maxPerMessage);
    const ApiAnswer answer =
        co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/reaction-settings"), body);
    const QJsonObject data = object(answer);
    const std::optional<ReactionSettings> stored = decode([&] {
        return ReactionSettings::maybeFromJson(
            JsonValue::fromQt(data.value(QStringLiteral("reaction_settings"))));
    });
    // Handled as in setGroupPermissions: an answer without readable settings throws, and the
    // values that were sent are not used as a substitute.
    if (!stored)
        throw ApiException::invalidResponse(200);
    co_return *stored;
}

QCoro::Task<QJsonObject> ApiGroups::setHistoryVisibility(ApiService &api, QString chatId, bool visible)
{
    const ApiAnswer answer =
        co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/history-visibility"),
                      JsonBody().add(QStringLiteral("visible"), visible));
    co_return object(answer);
}

QCoro::Task<QJsonObject> ApiGroups::setForum(ApiService &api, QString chatId, bool enabled)
{
    const ApiAnswer answer = co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/forum"),
                                           JsonBody().add(QStringLiteral("enabled"), enabled));
    co_return object(answer);
}

QCoro::Task<Chat::PublicName> ApiGroups::setChatUsername(ApiService &api, QString chatId,
                                                         std::optional<QString> username)
{
    // An unset username is sent as null, not left out.
    const ApiAnswer answer = co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/username"),
                                           JsonBody().add(QStringLiteral("username"), textOrNull(username)));
    // An answer without an object is read as an empty one, so the name comes back with its parts
    // unset instead of the call failing.
    const QJsonObject data = optObject(answer).value_or(QJsonObject());
    co_return decode([&] {
        const JsonReader in(JsonValue::fromQt(data));
        // The values are matched by position, so their order must follow the member order of
        // Chat::PublicName. All three are read the same way, and the compiler would not notice a
        // swap.
        return Chat::PublicName{in.optString(QStringLiteral("public_link")),
                                in.optString(QStringLiteral("username")),
                                in.optString(QStringLiteral("visibility"))};
    });
}

QCoro::Task<std::optional<QString>> ApiGroups::setWelcomeMessage(ApiService &api, QString chatId,
                                                                 std::optional<QString> message)
{
    const ApiAnswer answer = co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/welcome"),
                                           JsonBody().add(QStringLiteral("message"), textOrNull(message)));
    // Returns the text found in the answer, not the argument. Both a missing object and a missing
    // "welcome_message" give an unset result.
    const QJsonObject data = optObject(answer).value_or(QJsonObject());
    co_return decode(
        [&] { return JsonReader(JsonValue::fromQt(data)).optString(QStringLiteral("welcome_message")); });
}

QCoro::Task<Chat> ApiGroups::setChatAvatar(ApiService &api, QString chatId, std::optional<QString> mediaId)
{
    // An unset media id is sent as null, so the request states that there is no picture.
    const ApiAnswer answer = co_await send(api, "PUT", ApiPath::chat(chatId) + QStringLiteral("/avatar"),
                                           JsonBody().add(QStringLiteral("media_id"), textOrNull(mediaId)));
    co_return ApiRecords::record<Chat>(answer);
}

QCoro::Task<GroupMember> ApiGroups::setMemberTags(ApiService &api, QString chatId, QString userId,
                                                  QStringList tags)
{
    const QString path =
        ApiPath::chat(chatId) + QStringLiteral("/members/") + ApiPath::segment(userId) + QStringLiteral("/tags");
    // Sends the full list of tags, so include those that should stay; an empty list is sent as [].
    const ApiAnswer answer = co_await send(
        api, "PUT", path, JsonBody().add(QStringLiteral("tags"), QJsonArray::fromStringList(tags)));
    co_return ApiRecords::record<GroupMember>(answer);
}

QCoro::Task<qint64> ApiGroups::deleteAllFromMember(ApiService &api, QString chatId, QString userId)
{
    const ApiAnswer answer = co_await api.remove(ApiPath::chat(chatId) + QStringLiteral("/members/") +
                                                 ApiPath::segment(userId) + QStringLiteral("/messages"));
    // A result of 0 can also mean that the answer held no count, so it does not prove that there
    // was nothing to delete.
    co_return countOf(answer, QStringLiteral("deleted"));
}

QCoro::Task<QList<JoinRequest>> ApiGroups::listJoinRequests(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/join-requests"));
    co_return ApiRecords::records<JoinRequest>(answer);
}

QCoro::Task<> ApiGroups::approveJoinRequest(ApiService &api, QString chatId, QString userId)
{
    // Approving and declining share one address and differ only in the method: a post lets the
    // user in, a remove turns the request down.
    co_await api.post(ApiPath::chat(chatId) + QStringLiteral("/join-requests/") + ApiPath::segment(userId));
}

QCoro::Task<> ApiGroups::declineJoinRequest(ApiService &api, QString chatId, QString userId)
{
    co_await api.remove(ApiPath::chat(chatId) + QStringLiteral("/join-requests/") + ApiPath::segment(userId));
}

QCoro::Task<qint64> ApiGroups::countChatReports(ApiService &api, QString chatId)
{
    // Asks for the number alone, which spares loading the reports when only a counter is shown.
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/reports/count"));
    co_return countOf(answer, QStringLiteral("open"));
}

QCoro::Task<QList<ChatReport>> ApiGroups::listChatReports(ApiService &api, QString chatId)
{
    // The filter is fixed, so reports in another state can't be listed through this call.
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/reports?status=open"));
    co_return ApiRecords::records<ChatReport>(answer);
}

// The action is passed on as given; no list of allowed values is checked here.
QCoro::Task<> ApiGroups::resolveChatReport(ApiService &api, QString chatId, QString reportId, QString action)
{
    const QString path = ApiPath::chat(chatId) + QStringLiteral("/reports/") + ApiPath::segment(reportId) +
                         QStringLiteral("/resolve");
    co_await send(api, "POST", path, JsonBody().add(QStringLiteral("action"), action));
}

QCoro::Task<Page<AdminLogEntry>> ApiGroups::listRecentActions(ApiService &api, QString chatId,
                                                              std::optional<QStringList> actions,
                                                              std::optional<QString> cursor)
{
    // The kinds are joined into one parameter: "ban" and "pin" become "ban,pin", so a kind must
    // not contain a comma itself. An unset list means no filter, but an empty list is still a set
    // value with empty text, so pass nullopt to ask for all kinds.
    const std::optional<QString> kinds =
        actions ? std::optional<QString>(actions->join(QLatin1Char(','))) : std::nullopt;
    const QString path =
        ApiPath::chat(chatId) + QStringLiteral("/recent-actions") +
        ApiPath::qs({{QStringLiteral("actions"), kinds}, {QStringLiteral("cursor"), cursor}});
    Page<AdminLogEntry> page = co_await api.requestPage<AdminLogEntry>(path, &fromQtJson<AdminLogEntry>);
    co_return page;
}

// --- forum topics ----------------------------------------------------------------------

namespace {

// A topic is addressed below its chat, so both ids are needed, and each is escaped separately.
QString topicPath(const QString &chatId, const QString &topicId)
{
    return ApiPath::chat(chatId) + QStringLiteral("/topics/") + ApiPath::segment(topicId);
}

} // namespace

QCoro::Task<QList<Topic>> ApiGroups::listTopics(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId) + QStringLiteral("/topics"));
    co_return ApiRecords::records<Topic>(answer);
}

QCoro::Task<Topic> ApiGroups::createTopic(ApiService &api, QString chatId, QString title)
{
    const ApiAnswer answer = co_await send(api, "POST", ApiPath::chat(chatId) + QStringLiteral("/topics"),
                                           JsonBody().add(QStringLiteral("title"), title));
    co_return ApiRecords::record<Topic>(answer);
}

QCoro::Task<Topic> ApiGroups::updateTopic(ApiService &api, QString chatId, QString topicId,
                                          TopicUpdate update)
{
    JsonBody body;
    // Only the flags that are set are sent: closing a topic without touching its pin sends just
    // "closed": true. With neither set the request still goes out, with no fields.
    addIfSet(body, QStringLiteral("closed"), update.closed);
    addIfSet(body, QStringLiteral("pinned"), update.pinned);
    const ApiAnswer answer = co_await send(api, "PATCH", topicPath(chatId, topicId), body);
    co_return ApiRecords::record<Topic>(answer);
}

QCoro::Task<> ApiGroups::deleteTopic(ApiService &api, QString chatId, QString topicId)
{
    co_await api.remove(topicPath(chatId, topicId));
}
