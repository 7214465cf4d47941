/*
 * Sends the signed-in account's requests and turns the answers into records or checked JSON.
 * Bodies are built as text by JsonBody, while answers pass through ApiAnswers or ApiRecords, so a
 * malformed one surfaces as an exception. Several operations come in two forms that send the same
 * request: one ends in userOf and yields a User, the other ends in checkedUser and yields the
 * server's own object. Nothing is remembered between calls. The coroutines take their text
 * arguments by value, because their frames must own them while a request is suspended; the
 * ApiService is held by reference and has to outlive the returned task.
 */
#include "core/api/ApiAccount.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"
#include "records/JsonIndent.h"
#include "records/JsonReader.h"
#include "records/JsonTape.h"

#include <QtCore/QHash>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString kMe = u"/api/v1/users/me"_s;
const QString kDevices = u"/api/v1/devices"_s;

// Shared by setting and clearing an exception, so both address the same resource. For setting
// "phone" and user "u1" the path is /api/v1/users/me/privacy/exceptions/phone/u1. Both variable
// parts go through ApiPath::segment, so neither can add path levels of its own.
QString exceptionPath(const QString &setting, const QString &userId)
{
    return kMe + u"/privacy/exceptions/"_s + ApiPath::segment(setting) + u'/' + ApiPath::segment(userId);
}

// The answer's user object, refused unless it reads as a user record.
QJsonObject checkedUser(const ApiAnswer &answer)
{
    const QJsonObject user = ApiAnswers::object(answer);
    // The User built here is thrown away; the parse runs only for its exception, which decode
    // turns into "invalid_response". The object itself is returned, so keys that the User record
    // does not read still reach the caller.
    ApiAnswers::decode([&] { return User::fromJson(JsonValue::fromQt(user)); });
    return user;
}

User userOf(const ApiAnswer &answer)
{
    return ApiRecords::one(answer, &User::fromJson);
}

// {"links": [{"url", "caption"}, ...]} with each link's keys in that order.
QByteArray linksBody(const QList<ProfileLink> &links)
{
    // The objects are joined by hand. A comma goes in front of a link only when something was
    // written before it, so one link gives {"links":[{...}]} and two give {"links":[{...},{...}]}.
    // An empty list gives {"links":[]}, which clears the links, since the request replaces the
    // whole list.
    QByteArray items;
    for (const ProfileLink &link : links) {
        if (!items.isEmpty())
            items += ',';
        items += JsonBody().add(u"url"_s, link.url).add(u"caption"_s, link.caption).text();
    }
    return QByteArrayLiteral("{\"links\":[") + items + QByteArrayLiteral("]}");
}

// The test asks whether the optional holds a value, not whether that value is truthy, so an empty
// string is sent like any other. T must be a type QJsonValue can be built from; here these are
// QString, bool and qint64.
template <typename T> void addIfSet(JsonBody &body, const char *key, const std::optional<T> &value)
{
    if (value)
        body.add(QString::fromLatin1(key), QJsonValue(*value));
}

} // namespace

// The order of these lines is the order of the keys. A field added to MeUpdate also needs a line
// here, or setting it has no effect on the request. With only bio set to "hi" the text is
// {"bio":"hi"}.
QByteArray MeUpdate::body() const
{
    JsonBody b;
    addIfSet(b, "username", username);
    addIfSet(b, "display_name", displayName);
    addIfSet(b, "bio", bio);
    addIfSet(b, "avatar_media_id", avatarMediaId);
    addIfSet(b, "birthday", birthday);
    addIfSet(b, "wallpaper", wallpaper);
    addIfSet(b, "name_color", nameColor);
    addIfSet(b, "personal_channel_id", personalChannelId);
    addIfSet(b, "phone_visibility", phoneVisibility);
    addIfSet(b, "last_seen_visibility", lastSeenVisibility);
    addIfSet(b, "avatar_visibility", avatarVisibility);
    addIfSet(b, "forward_visibility", forwardVisibility);
    addIfSet(b, "call_visibility", callVisibility);
    addIfSet(b, "voice_visibility", voiceVisibility);
    addIfSet(b, "message_visibility", messageVisibility);
    addIfSet(b, "phone_search_visibility", phoneSearchVisibility);
    addIfSet(b, "bio_visibility", bioVisibility);
    addIfSet(b, "birthday_visibility", birthdayVisibility);
    addIfSet(b, "invite_visibility", inviteVisibility);
    addIfSet(b, "search_visibility", searchVisibility);
    addIfSet(b, "links_visibility", linksVisibility);
    addIfSet(b, "notify_reactions", notifyReactions);
    addIfSet(b, "notify_pinned", notifyPinned);
    addIfSet(b, "notify_stories", notifyStories);
    addIfSet(b, "notify_contact_joined", notifyContactJoined);
    addIfSet(b, "broadcast_join_to_contacts", broadcastJoinToContacts);
    addIfSet(b, "badge_include_muted", badgeIncludeMuted);
    addIfSet(b, "badge_count_messages", badgeCountMessages);
    addIfSet(b, "repeat_notifications_minutes", repeatNotificationsMinutes);
    addIfSet(b, "show_translate_button", showTranslateButton);
    addIfSet(b, "default_auto_delete_seconds", defaultAutoDeleteSeconds);
    addIfSet(b, "suggest_frequent_contacts", suggestFrequentContacts);
    addIfSet(b, "notify_direct", notifyDirect);
    addIfSet(b, "notify_groups", notifyGroups);
    addIfSet(b, "notify_channels", notifyChannels);
    return b.text();
}

// Picks the target field by name and leaves the others empty, so body() then holds a single key.
// The level is passed on unchecked; only the setting name is validated here.
MeUpdate MeUpdate::visibility(const QString &setting, const QString &level)
{
    // Built once, on the first call. The values are pointers to members, not to fields of one
    // object, so the same table serves every MeUpdate. A new visibility field needs an entry here
    // as well as its line in body().
    static const QHash<QString, std::optional<QString> MeUpdate::*> fields{
        {u"phone"_s, &MeUpdate::phoneVisibility},     {u"last_seen"_s, &MeUpdate::lastSeenVisibility},
        {u"avatar"_s, &MeUpdate::avatarVisibility},   {u"forward"_s, &MeUpdate::forwardVisibility},
        {u"call"_s, &MeUpdate::callVisibility},       {u"voice"_s, &MeUpdate::voiceVisibility},
        {u"message"_s, &MeUpdate::messageVisibility}, {u"phone_search"_s, &MeUpdate::phoneSearchVisibility},
        {u"bio"_s, &MeUpdate::bioVisibility},         {u"birthday"_s, &MeUpdate::birthdayVisibility},
        {u"links"_s, &MeUpdate::linksVisibility},     {u"invite"_s, &MeUpdate::inviteVisibility},
        {u"search"_s, &MeUpdate::searchVisibility},
    };
    // The match is exact and case-sensitive: "phone" is found, "Phone" and "phone_visibility" are
    // not and end in the exception.
    const auto field = fields.constFind(setting);
    if (field == fields.constEnd())
        throw std::invalid_argument("unknown privacy setting: " + setting.toStdString());
    MeUpdate update;
    // The inner star reads the member pointer from the iterator, and .* applies it to this update.
    // Setting "bio" with level "nobody" fills bioVisibility, and body() gives
    // {"bio_visibility":"nobody"}.
    update.*(*field) = level;
    return update;
}

QCoro::Task<User> ApiAccount::getMe(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kMe);
    co_return userOf(answer);
}

QCoro::Task<QJsonObject> ApiAccount::updateMeObject(ApiService &api, MeUpdate update)
{
    // body() turns the update into text before the request suspends, so nothing of the update is
    // needed afterwards.
    const ApiAnswer answer = co_await api.request("PATCH", kMe, update.body());
    co_return checkedUser(answer);
}

QCoro::Task<QJsonObject> ApiAccount::updateLinksObject(ApiService &api, QList<ProfileLink> links)
{
    const ApiAnswer answer = co_await api.request("PUT", kMe + u"/links"_s, linksBody(links));
    co_return checkedUser(answer);
}

QCoro::Task<QJsonObject> ApiAccount::getMeObject(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kMe);
    co_return checkedUser(answer);
}

// Goes through updateMeObject, so the PATCH and the check of its answer exist in one place. The
// record is therefore parsed twice, once as the check and once here for the result.
QCoro::Task<User> ApiAccount::updateMe(ApiService &api, MeUpdate update)
{
    const QJsonObject user = co_await updateMeObject(api, std::move(update));
    co_return ApiAnswers::decode([&] { return User::fromJson(JsonValue::fromQt(user)); });
}

QCoro::Task<QList<ProfilePhoto>> ApiAccount::listProfilePhotos(ApiService &api, QString userId)
{
    const ApiAnswer answer = co_await api.get(u"/api/v1/users/"_s + ApiPath::segment(userId) + u"/photos"_s);
    co_return ApiRecords::list(answer, &ProfilePhoto::fromJson);
}

// The answer is read as the account after the deletion, not as the deleted photo, so the caller
// can replace its User with the result.
QCoro::Task<User> ApiAccount::deleteProfilePhoto(ApiService &api, QString photoId)
{
    const ApiAnswer answer = co_await api.remove(kMe + u"/photos/"_s + ApiPath::segment(photoId));
    co_return userOf(answer);
}

QCoro::Task<User> ApiAccount::updateLinks(ApiService &api, QList<ProfileLink> links)
{
    const ApiAnswer answer = co_await api.request("PUT", kMe + u"/links"_s, linksBody(links));
    co_return userOf(answer);
}

// The answer's object maps setting names to exception lists. The result is a QMap, so it iterates
// in key order rather than in the order the server sent. One entry that cannot be decoded fails
// the whole call instead of being skipped; an empty object gives an empty map.
QCoro::Task<QMap<QString, PrivacyExceptions>> ApiAccount::privacyExceptions(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kMe + u"/privacy/exceptions"_s);
    const QJsonObject data = ApiAnswers::object(answer);
    // The setting name is handed to the record builder along with the value, because the name
    // stands only in the key. Building inside decode turns a bad entry into "invalid_response".
    co_return ApiAnswers::decode([&] {
        QMap<QString, PrivacyExceptions> bySetting;
        for (auto it = data.begin(); it != data.end(); ++it)
            bySetting.insert(it.key(), PrivacyExceptions::fromJson(JsonValue::fromQt(it.value()), it.key()));
        return bySetting;
    });
}

QCoro::Task<> ApiAccount::setPrivacyException(ApiService &api, QString setting, QString userId, bool allow)
{
    // The body is {"allow":true} or {"allow":false}. The answer's content is not read, so a caller
    // that shows the lists has to fetch them again or adjust its own copy.
    co_await api.request("PUT", exceptionPath(setting, userId), JsonBody().add(u"allow"_s, allow).text());
}

QCoro::Task<> ApiAccount::clearPrivacyException(ApiService &api, QString setting, QString userId)
{
    co_await api.remove(exceptionPath(setting, userId));
}

QCoro::Task<User> ApiAccount::resetNotifications(ApiService &api)
{
    const ApiAnswer answer = co_await api.post(kMe + u"/notifications/reset"_s);
    co_return userOf(answer);
}

QCoro::Task<QJsonObject> ApiAccount::resetNotificationsObject(ApiService &api)
{
    const ApiAnswer answer = co_await api.post(kMe + u"/notifications/reset"_s);
    co_return checkedUser(answer);
}

// Gives the data as a QJsonObject, which keeps its keys sorted. Where the order the server wrote
// matters, exportMyDataText works from the raw text instead.
QCoro::Task<QJsonObject> ApiAccount::exportMyData(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kMe + u"/export"_s);
    co_return ApiAnswers::object(answer);
}

QCoro::Task<QByteArray> ApiAccount::exportMyDataText(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kMe + u"/export"_s);
    ApiAnswers::object(answer); // refuses an answer without an object
    co_return ApiAnswers::decode([&] {
        // Only the envelope is listed; "data" stays the text it was sent as.
        const JsonTape tape(answer.text, 1);
        // The object is looked up again in the raw text, because the check above saw only the
        // parsed copy, which no longer has the original key order. The exception thrown below
        // passes through decode unchanged, while other standard exceptions raised here become
        // "invalid_response".
        const std::optional<JsonTape::Node> data = tape.member(tape.root(), u"data"_s);
        if (!data || !tape.isObject(*data))
            throw ApiException::invalidResponse(200);
        return JsonIndent::indented(tape.textOf(*data));
    });
}

QCoro::Task<> ApiAccount::deleteMyAccount(ApiService &api, QString otpCode)
{
    co_await api.request("DELETE", kMe, JsonBody().add(u"otp_code"_s, otpCode).text());
}

QCoro::Task<Page<Device>> ApiAccount::listDevices(ApiService &api)
{
    // The lambda bridges two JSON types: the page request hands over each item as a QJsonObject,
    // while the Device record is built from a JsonValue.
    Page<Device> page = co_await api.requestPage<Device>(
        kDevices, [](const QJsonObject &device) { return Device::fromJson(JsonValue::fromQt(device)); });
    co_return page;
}

QCoro::Task<> ApiAccount::revokeDevice(ApiService &api, QString deviceId)
{
    co_await api.remove(kDevices + u'/' + ApiPath::segment(deviceId));
}

QCoro::Task<qint64> ApiAccount::revokeOtherDevices(ApiService &api)
{
    const ApiAnswer answer = co_await api.remove(kDevices + u"/others"_s);
    const QJsonObject data = ApiAnswers::object(answer);
    // The count is read inside decode, so a reader failure on "revoked" reaches the caller as
    // "invalid_response" and is not mistaken for zero devices.
    co_return ApiAnswers::decode([&] { return JsonReader(JsonValue::fromQt(data)).number(u"revoked"_s); });
}

QCoro::Task<> ApiAccount::setPushToken(ApiService &api, QString pushToken)
{
    // The key is added without testing for an empty token, because the empty text is itself a
    // request and must reach the server.
    co_await api.request("POST", kDevices + u"/push-token"_s,
                         JsonBody().add(u"push_token"_s, pushToken).text());
}
