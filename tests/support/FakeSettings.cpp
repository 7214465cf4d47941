/*
 * Answers the account and settings requests of the API from state held in JSON members: profile,
 * devices, privacy exceptions, two-factor password, blocks, support messages and more. The
 * constructor registers the routes on the given FakeServer, and each handler reads or changes that
 * state at the moment of the request, so a later GET shows what an earlier change did. Before any
 * handler runs, refusalFor() may answer with an error prepared for that request. Support messages
 * are also pushed over the open WebSockets. The routes keep a pointer to this object, so it must
 * be alive whenever one of them is requested.
 */
#include "FakeSettings.h"

#include "FakeRequest.h"
#include "FakeResponse.h"
#include "FakeServer.h"

#include <algorithm>

// The code that deleting the account and changing the phone number accept. Anything else gets
// wrongCode().
const QString FakeSettings::kCode = QStringLiteral("24680");

namespace {

// A missing key or a value that is not a string reads as an empty string, so a body without
// "otp_code" fails the comparison with kCode like a wrong code does.
QString settingText(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

FakeResponse wrongCode()
{
    return FakeResponse::error(400, QStringLiteral("invalid_code"), QStringLiteral("That code isn't right."));
}

} // namespace

QJsonObject FakeSettings::user(const QString &id, const QString &displayName, const QString &username)
{
    // Empty names are left out altogether, so the client meets an absent key and not an empty
    // string.
    QJsonObject u{{"id", id}};
    if (!displayName.isEmpty())
        u.insert("display_name", displayName);
    if (!username.isEmpty())
        u.insert("username", username);
    return u;
}

QJsonObject FakeSettings::device(const QString &id, const QString &name, bool current, const QString &via,
                                 const QString &platform)
{
    // The two times are fixed, so they are the same in every run.
    QJsonObject d{{"id", id},
                  {"platform", platform},
                  {"device_name", name},
                  {"last_seen_at", "2026-01-01T10:00:00Z"},
                  {"is_current", current},
                  {"created_at", "2025-06-01T10:00:00Z"}};
    // Without the key, signedInByQr() does not take the device for one signed in by QR code.
    if (!via.isEmpty())
        d.insert("signed_in_via", via);
    return d;
}

FakeSettings::FakeSettings(FakeServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    // Every handler first gives a queued refusal for its request.
    const auto on = [this, &server](const QByteArray &method, const QString &pattern,
                                    std::function<FakeResponse(const FakeRequest &)> handler) {
        // The handler is captured by value, because the route is called long after this
        // constructor and its local lambda are gone.
        server.route(method, pattern, [this, handler](const FakeRequest &r) {
            if (std::optional<FakeResponse> refused = refusalFor(r))
                return *refused;
            return handler(r);
        });
    };
    on("GET", QStringLiteral("/api/v1/users/me"),
       [this](const FakeRequest &) { return FakeResponse::data(me); });
    on("PATCH", QStringLiteral("/api/v1/users/me"), [this](const FakeRequest &r) { return patchMe(r); });
    on("POST", QStringLiteral("/api/v1/users/me/notifications/reset"), [this](const FakeRequest &) {
        // Only the keys named here are reset. Everything else in the profile stays as it is.
        for (const char *key :
             {"notify_direct", "notify_groups", "notify_channels", "notify_reactions", "notify_pinned",
              "notify_stories", "notify_contact_joined", "badge_count_messages"})
            me.insert(QLatin1String(key), true);
        me.insert("badge_include_muted", false);
        me.insert("repeat_notifications_minutes", 0);
        return FakeResponse::data(me);
    });
    on("PUT", QStringLiteral("/api/v1/users/me/links"), [this](const FakeRequest &r) {
        // The list is replaced as a whole. A body without "links" gives an undefined value, and
        // inserting that removes the key from the profile.
        me.insert("links", r.jsonObject().value("links"));
        return FakeResponse::data(me);
    });
    // exportText is pasted into the body unparsed, so it has to be valid JSON itself for the
    // answer to parse.
    on("GET", QStringLiteral("/api/v1/users/me/export"),
       [this](const FakeRequest &) { return FakeResponse::raw(200, "{\"data\": " + exportText + "}"); });
    on("DELETE", QStringLiteral("/api/v1/users/me"), [this](const FakeRequest &r) {
        if (settingText(r.jsonObject(), "otp_code") != kCode)
            return wrongCode();
        // Only the flag changes. The profile stays, and later requests are still answered.
        deleted = true;
        return FakeResponse::noContent();
    });
    on("GET", QStringLiteral("/api/v1/users/me/privacy/exceptions"),
       [this](const FakeRequest &) { return FakeResponse::data(exceptions); });
    on("PUT", QStringLiteral("/api/v1/users/me/privacy/exceptions/{setting}/{user}"),
       [this](const FakeRequest &r) { return exceptionChange(r); });
    on("DELETE", QStringLiteral("/api/v1/users/me/privacy/exceptions/{setting}/{user}"),
       [this](const FakeRequest &r) { return exceptionChange(r); });
    on("POST", QStringLiteral("/api/v1/auth/otp/request"), [this](const FakeRequest &r) {
        // The mere presence of "via" selects SMS, whatever its value: with codeInApp set, an empty
        // body answers "app" and a body with "via" answers "sms".
        const bool inApp = codeInApp && !r.jsonObject().contains("via");
        return FakeResponse::data(
            QJsonObject{{"expires_in_seconds", 300}, {"delivery", inApp ? "app" : "sms"}});
    });
    on("POST", QStringLiteral("/api/v1/auth/phone-number"), [this](const FakeRequest &r) {
        const QJsonObject body = r.jsonObject();
        if (settingText(body, "otp_code") != kCode)
            return wrongCode();
        // Stored in the profile too, so the next GET of it shows the new number.
        me.insert("phone_number", settingText(body, "phone_number"));
        return FakeResponse::data(QJsonObject{{"phone_number", settingText(body, "phone_number")}});
    });
    // Registered per method and not as "*", because twoFactor() treats whatever is neither GET nor
    // DELETE as setting a password.
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST"), QByteArray("DELETE")})
        on(method, QStringLiteral("/api/v1/auth/2fa"), [this](const FakeRequest &r) { return twoFactor(r); });
    // Signing out changes no state here: the device list stays as it was.
    on("POST", QStringLiteral("/api/v1/auth/logout"),
       [](const FakeRequest &) { return FakeResponse::noContent(); });
    on("POST", QStringLiteral("/api/v1/auth/logout-all"),
       [](const FakeRequest &) { return FakeResponse::noContent(); });
    // The request's cursor is not read. Every call gets the whole list together with the cursor
    // currently set.
    on("GET", QStringLiteral("/api/v1/devices"),
       [this](const FakeRequest &) { return FakeResponse::page(devices, devicesNextCursor); });
    on("DELETE", QStringLiteral("/api/v1/devices/{id}"), [this](const FakeRequest &r) { return revoke(r); });
    on("GET", QStringLiteral("/api/v1/auth/qr/{code}"), [this](const FakeRequest &r) {
        // Looking a code up does not use it up, so a client may poll the same one repeatedly.
        const auto found = qrRequests.constFind(r.param("code"));
        if (found == qrRequests.cend())
            return FakeResponse::error(404, QStringLiteral("qr_expired"),
                                       QStringLiteral("That code expired."));
        return FakeResponse::data(*found);
    });
    on("POST", QStringLiteral("/api/v1/auth/qr/{code}/approve"), [this](const FakeRequest &r) {
        if (!qrRequests.contains(r.param("code")))
            return FakeResponse::error(404, QStringLiteral("qr_expired"),
                                       QStringLiteral("That code expired."));
        // The request stays in qrRequests, so approving the same code again succeeds as well.
        approvedQr.insert(r.param("code"));
        return FakeResponse::noContent();
    });
    on("DELETE", QStringLiteral("/api/v1/contacts/synced"), [this](const FakeRequest &) {
        // The counter is read and zeroed in one step, so a second call reports 0 removed.
        const qint64 removed = std::exchange(syncedContacts, 0);
        return FakeResponse::data(QJsonObject{{"removed", removed}});
    });
    on("DELETE", QStringLiteral("/api/v1/drafts"), [this](const FakeRequest &) {
        const qint64 cleared = std::exchange(drafts, 0);
        return FakeResponse::data(QJsonObject{{"cleared", cleared}});
    });
    on("GET", QStringLiteral("/api/v1/contacts"),
       [this](const FakeRequest &) { return FakeResponse::data(contacts); });
    on("GET", QStringLiteral("/api/v1/folders"),
       [this](const FakeRequest &) { return FakeResponse::data(folders); });
    on("GET", QStringLiteral("/api/v1/storage/usage"),
       [this](const FakeRequest &) { return FakeResponse::data(usage); });
    on("GET", QStringLiteral("/api/v1/help"),
       [this](const FakeRequest &) { return FakeResponse::data(help); });
    on("GET", QStringLiteral("/api/v1/support/messages"),
       [this](const FakeRequest &r) { return supportPage(r); });
    on("POST", QStringLiteral("/api/v1/support/messages"),
       [this](const FakeRequest &r) { return addSupportMessage(r); });
    on("GET", QStringLiteral("/healthz"),
       [](const FakeRequest &) { return FakeResponse::raw(200, R"({"status":"ok"})"); });
    on("GET", QStringLiteral("/api/v1/blocks"),
       [this](const FakeRequest &) { return FakeResponse::data(blocked); });
    on("DELETE", QStringLiteral("/api/v1/blocks/{id}"), [this](const FakeRequest &r) {
        QJsonArray kept;
        // An id that is not in the list leaves it unchanged and still gets an empty success
        // answer.
        for (const QJsonValue &u : std::as_const(blocked))
            if (u.toObject().value("id").toString() != r.param("id"))
                kept.append(u);
        blocked = kept;
        return FakeResponse::noContent();
    });
}

std::optional<FakeResponse> FakeSettings::refusalFor(const FakeRequest &request)
{
    // The key holds the actual path, not the route pattern, for example "DELETE
    // /api/v1/devices/d2".
    const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    const auto found = refuse.constFind(key);
    if (found == refuse.cend())
        return std::nullopt;
    // Taken out of the map, so the refusal strikes once and a repeated request reaches its
    // handler. A missing status falls back to 400.
    const QJsonObject e = refuse.take(key);
    return FakeResponse::error(e.value("status").toInt(400), settingText(e, "code"),
                               settingText(e, "message"), settingText(e, "field"));
}

FakeResponse FakeSettings::patchMe(const FakeRequest &request)
{
    const QJsonObject body = request.jsonObject();
    // Checked before anything is merged, so a refused change leaves the profile untouched. The
    // requested name is lowercased, so takenUsernames must hold lower-case names to match.
    if (body.contains("username") && takenUsernames.contains(settingText(body, "username").toLower()))
        return FakeResponse::error(409, QStringLiteral("username_taken"), QStringLiteral("Taken."),
                                   QStringLiteral("username"));
    // Merges top-level keys only: a nested object replaces the old one whole, and a null is stored
    // as null.
    for (auto it = body.begin(); it != body.end(); ++it)
        me.insert(it.key(), it.value());
    return FakeResponse::data(me);
}

FakeResponse FakeSettings::twoFactor(const FakeRequest &request)
{
    if (request.method == "GET") {
        QJsonObject status{{"enabled", twoFactorPassword.has_value()}};
        if (twoFactorHint)
            status.insert("hint", *twoFactorHint);
        return FakeResponse::data(status);
    }
    const QJsonObject body = request.jsonObject();
    if (request.method == "DELETE") {
        // Also refused when no password is set, so turning it off twice fails the second time.
        if (!twoFactorPassword || settingText(body, "password") != *twoFactorPassword)
            return FakeResponse::error(400, QStringLiteral("invalid_password"),
                                       QStringLiteral("Wrong password."), QStringLiteral("password"));
        twoFactorPassword.reset();
        twoFactorHint.reset();
        return FakeResponse::noContent();
    }
    // 7 characters are refused and 8 are enough. The size counts UTF-16 units, so a character
    // outside the basic plane counts as two.
    if (settingText(body, "password").size() < 8)
        return FakeResponse::error(400, QStringLiteral("password_too_short"),
                                   QStringLiteral("Use at least 8 characters."), QStringLiteral("password"));
    // An existing password is replaced without asking for the old one.
    twoFactorPassword = settingText(body, "password");
    // Setting a password without a hint, or with one that is not a string, clears the earlier
    // hint, so it never outlives its password.
    if (body.value("hint").isString())
        twoFactorHint = settingText(body, "hint");
    else
        twoFactorHint.reset();
    return FakeResponse::noContent();
}

bool FakeSettings::signedInByQr() const
{
    // Both conditions must hold for the same entry. Other devices signed in by QR code do not
    // matter.
    for (const QJsonValue &d : devices)
        if (d.toObject().value("is_current").toBool() && settingText(d.toObject(), "signed_in_via") == "qr")
            return true;
    return false;
}

FakeResponse FakeSettings::revoke(const FakeRequest &request)
{
    // Comes before the id is looked at, so a current device signed in by QR code cannot remove
    // even itself.
    if (signedInByQr())
        return FakeResponse::error(403, QStringLiteral("qr_device"),
                                   QStringLiteral("A device signed in by QR code can't sign out others."));
    const QString id = request.param("id");
    QJsonArray kept;
    qint64 revoked = 0;
    for (const QJsonValue &d : std::as_const(devices)) {
        const bool current = d.toObject().value("is_current").toBool();
        // "others" is a reserved id. With d1 current beside d2 and d3, "others" removes two and
        // answers {"revoked": 2}, while "d2" removes just that one and answers without a body. An
        // unknown id removes nothing and still succeeds.
        const bool goes = id == QLatin1String("others") ? !current : settingText(d.toObject(), "id") == id;
        if (goes)
            ++revoked;
        else
            kept.append(d);
    }
    devices = kept;
    if (id == QLatin1String("others"))
        return FakeResponse::data(QJsonObject{{"revoked", revoked}});
    return FakeResponse::noContent();
}

FakeResponse FakeSettings::exceptionChange(const FakeRequest &request)
{
    const QString setting = request.param("setting");
    const QString userId = request.param("user");
    QJsonObject lists = exceptions.value(setting).toObject();
    // Used when the user is in neither list yet: the new entry then has an id and no name.
    QJsonObject person{{"id", userId}};
    // The user is taken out of both lists first, whichever the method, so adding them below cannot
    // leave them in both or twice in one.
    for (const char *list : {"always", "never"}) {
        QJsonArray kept;
        for (const QJsonValue &u : lists.value(QLatin1String(list)).toArray()) {
            if (settingText(u.toObject(), "id") == userId)
                person = u.toObject();
            else
                kept.append(u);
        }
        lists.insert(QLatin1String(list), kept);
    }
    if (request.method == "PUT") {
        // A missing or non-boolean "allow" reads as false and puts the user in "never". For DELETE
        // this block is skipped, and the removal above was all there is to do.
        const char *list = request.jsonObject().value("allow").toBool() ? "always" : "never";
        QJsonArray target = lists.value(QLatin1String(list)).toArray();
        target.append(person);
        lists.insert(QLatin1String(list), target);
    }
    // lists is a copy, so it has to be written back. A setting without an entry gains one here,
    // even on DELETE.
    exceptions.insert(setting, lists);
    return FakeResponse::noContent();
}

QJsonObject FakeSettings::supportMessage(const QString &id, const QString &author, const QString &body,
                                         const QDateTime &createdAt)
{
    // Times are converted to UTC, so a local QDateTime gives the same text in every time zone.
    return {{"id", id},
            {"author", author},
            {"body", body},
            {"created_at", createdAt.toUTC().toString(Qt::ISODateWithMs)}};
}

void FakeSettings::staffReply(const QString &id, const QString &body, const QDateTime &createdAt)
{
    const QJsonObject message = supportMessage(id, QStringLiteral("staff"), body, createdAt);
    // Stored before the push, so a client that reloads the messages on the event finds this one.
    // Clients without an open WebSocket get it from supportPage() alone.
    supportMessages.append(message);
    m_server.broadcastEvent(QStringLiteral("support.message"), message);
}

FakeResponse FakeSettings::supportPage(const FakeRequest &request) const
{
    // The cursor is the index of the next message as decimal text. Text that is not a number reads
    // as 0, the start.
    const int start = request.hasQueryItem("cursor") ? request.queryItem("cursor").toInt() : 0;
    int limit = supportPageSize;
    // The client's limit can only shrink the page. supportPageSize stays the upper bound.
    if (request.hasQueryItem("limit"))
        limit = std::min(limit, request.queryItem("limit").toInt());
    QJsonArray page;
    for (int i = start; i < supportMessages.size() && page.size() < limit; ++i)
        page.append(supportMessages.at(i));
    // With 5 messages and a page size of 2, the cursors run "2", "4" and then empty, which marks
    // the last page.
    const int next = start + int(page.size());
    return FakeResponse::page(page, next < supportMessages.size() ? QString::number(next) : QString());
}

FakeResponse FakeSettings::addSupportMessage(const FakeRequest &request)
{
    const QString body = request.jsonObject().value("body").toString();
    // Trimming serves only this check. The message is stored with its spaces as sent.
    if (body.trimmed().isEmpty())
        return FakeResponse::error(422, "invalid", "The message is empty.", "body");
    // Numbered by the length of the whole list, staff replies included: after two messages of any
    // author the next is "m3".
    const QJsonObject message = supportMessage(QStringLiteral("m%1").arg(supportMessages.size() + 1),
                                               QStringLiteral("user"), body, QDateTime::currentDateTimeUtc());
    supportMessages.append(message);
    // The event is sent before the answer is returned, so a client can meet its own message there
    // first and has to recognise it by id.
    if (echoSupport)
        m_server.broadcastEvent(QStringLiteral("support.message"), message);
    return FakeResponse::data(message);
}
