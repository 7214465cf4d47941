/*
 * Serves share links to signed-in visitors, from opening a page to downloading an item or saving
 * it to their drive. Requests to its own routes pass through one wrapper that checks the sign-in
 * and applies one-time refusals; the handlers then check that the link is live before anything
 * else about it. Unlocking yields a token, an opened page yields a ticket, and a download needs
 * that ticket plus the token on a password link. Shares, access decisions and attempt counts are
 * kept by code, while tokens and tickets are lists that only grow. The server, conversation and
 * drive are held by reference and must outlive their use here.
 */
#include "FakePublicShare.h"

#include "FakeRequest.h"
#include "FakeResponse.h"

using namespace Qt::StringLiterals;

FakePublicShare::FakePublicShare(FakeServer &server, FakeConversation &conversation, FakeDrive &drive,
                                 QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation), m_drive(drive)
{
    route("GET", u"/api/v1/s/{code}"_s,
          [this](const FakeRequest &r, const QString &me) { return page(r, me); });
    route("POST", u"/api/v1/s/{code}/unlock"_s, [this](const FakeRequest &r, const QString &me) {
        const QString code = r.param(u"code"_s);
        // Besides refusing, this guards the lookup below: operator[] would insert an empty share
        // for an unknown code.
        if (const auto refused = closed(code, me))
            return *refused;
        const Share &s = m_shares[code];
        // Checked before the password, so after five failures even the right one gets 429. Nothing
        // resets the count.
        if (m_attempts.value(code) >= 5)
            return FakeResponse::error(429, u"too_many_attempts"_s, u"Too many attempts."_s, {},
                                       QJsonValue::Undefined, 120);
        // A link that takes no password counts each unlock as a failed attempt as well.
        if (s.access != QLatin1String("password") ||
            r.jsonObject().value(u"password"_s).toString() != s.password) {
            ++m_attempts[code];
            return FakeResponse::error(403, u"wrong_password"_s, u"That password is not right."_s);
        }
        const QString token = u"unlock-"_s + QString::number(m_tokens.size() + 1);
        m_tokens.append(token);
        return FakeResponse::data(QJsonObject{{"unlock_token", token}});
    });
    route("POST", u"/api/v1/s/{code}/access"_s, [this](const FakeRequest &r, const QString &me) {
        const QString code = r.param(u"code"_s);
        if (const auto refused = closed(code, me))
            return *refused;
        // The reference writes straight into m_access. A first request turns an empty status into
        // "pending"; asking again changes nothing, and an earlier "approved" or "declined" stands.
        QString &status = m_access[code][me];
        if (status.isEmpty() || status == QLatin1String("none"))
            status = u"pending"_s;
        return FakeResponse::data(QJsonObject{{"access_status", status}});
    });
    route("POST", u"/api/v1/s/{code}/download"_s,
          [this](const FakeRequest &r, const QString &me) { return download(r, me); });
    route("POST", u"/api/v1/s/{code}/report"_s, [this](const FakeRequest &r, const QString &me) {
        // Only the existence of the link matters here, so an expired or taken-down one can still
        // be reported.
        if (!m_shares.contains(r.param(u"code"_s)))
            return FakeResponse::error(404, u"link_not_found"_s, u"No such link."_s);
        QJsonObject report = r.jsonObject();
        // Set after the body is read, so the code and the reporter come from the request's path
        // and sign-in even if the body names others.
        report.insert(u"code"_s, r.param(u"code"_s));
        report.insert(u"by"_s, me);
        m_reports.append(report);
        return FakeResponse::noContent();
    });
    // Saving arrives through the drive rather than route(), so refuseNext() has no effect on it.
    m_drive.sharedSave = [this](const FakeRequest &r, const QString &me) { return save(r, me); };
}

QJsonObject FakePublicShare::file(const QString &id, const QString &name, const QString &mimeType,
                                  qint64 size, const QJsonObject &extra)
{
    QJsonObject item{{"id", id},
                     {"kind", "file"},
                     {"name", name},
                     {"size", size},
                     {"created_at", "2026-12-01T08:00:00Z"},
                     {"download_count", 0},
                     {"view_count", 0}};
    if (!mimeType.isEmpty())
        item.insert(u"mime_type"_s, mimeType);
    // Applied last, so `extra` can replace any default, such as the counts or the date.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        item.insert(it.key(), it.value());
    return item;
}

QJsonObject FakePublicShare::folder(const QString &id, const QString &name)
{
    return QJsonObject{
        {"id", id}, {"kind", "folder"}, {"name", name}, {"size", 0}, {"created_at", "2026-12-01T08:00:00Z"}};
}

// Adding a code again replaces the share, but the access statuses and failed attempts under that
// code remain.
void FakePublicShare::add(const Share &share)
{
    m_shares.insert(share.code, share);
}

QString FakePublicShare::accessOf(const QString &code, const QString &userId) const
{
    return m_access.value(code).value(userId, u"none"_s);
}

// Works without an earlier request from the visitor. The status is stored before the event goes
// out, so a client that reloads on hearing it sees the decision.
void FakePublicShare::decide(const QString &code, const QString &userId, bool approve)
{
    m_access[code][userId] = approve ? u"approved"_s : u"declined"_s;
    m_conversation.pushToUser(userId, u"share.access_decided"_s,
                              QJsonObject{{"code", code}, {"approved", approve}});
}

// `route` is the method and the pattern with its placeholder, not a real path. Each route holds
// one refusal: a second call before it is used replaces the first.
void FakePublicShare::refuseNext(const QString &route, int status, const QString &code,
                                 const QString &message, const QJsonValue &details, int retryAfter)
{
    m_refusals.insert(route, Refusal{status, code, message, details, retryAfter});
}

void FakePublicShare::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    const QString name = QString::fromLatin1(method) + u' ' + pattern;
    m_server.route(method, pattern, [this, name, handler](const FakeRequest &r) {
        // The sign-in comes first, so a request without one gets 401 and doesn't use up a waiting
        // refusal.
        const std::optional<QString> me = m_conversation.userOf(r);
        if (!me)
            return FakeResponse::error(401, u"unauthorized"_s, u"Sign in again."_s);
        if (const auto it = m_refusals.constFind(name); it != m_refusals.cend()) {
            // Copied because erase() destroys the stored one; erasing it is what makes the refusal
            // apply once.
            const Refusal refusal = *it;
            m_refusals.erase(it);
            return FakeResponse::error(refusal.status, refusal.code, refusal.message, {}, refusal.details,
                                       refusal.retryAfter);
        }
        return handler(r, *me);
    });
}

// An empty result also promises that the share exists, which the callers rely on when they index
// m_shares.
std::optional<FakeResponse> FakePublicShare::closed(const QString &code, const QString &) const
{
    const auto it = m_shares.constFind(code);
    if (it == m_shares.cend())
        return FakeResponse::error(404, u"link_not_found"_s, u"This link doesn't exist."_s);
    if (it->state != QLatin1String("live")) {
        QJsonObject details{{"reason", it->state}};
        // A default QJsonValue is null, not undefined, so "saved_item" is sent as null unless the
        // test sets a value; QJsonValue::Undefined leaves the key out.
        if (!it->savedItem.isUndefined())
            details.insert(u"saved_item"_s, it->savedItem);
        return FakeResponse::error(410, u"link_unavailable"_s, u"This link is no longer available."_s, {},
                                   details);
    }
    return std::nullopt;
}

bool FakePublicShare::unlocked(const Share &share, const QString &token) const
{
    return share.access != QLatin1String("password") || (!token.isEmpty() && m_tokens.contains(token));
}

// Looks at the shared item itself, then at the entries of every folder. Nested folders need no
// recursion, since `children` holds them all side by side by folder id.
std::optional<QJsonObject> FakePublicShare::findItem(const Share &share, const QString &itemId) const
{
    if (share.item.value(u"id"_s).toString() == itemId)
        return share.item;
    for (const QJsonArray &entries : share.children) {
        for (const QJsonValue &entry : entries) {
            if (entry.toObject().value(u"id"_s).toString() == itemId)
                return entry.toObject();
        }
    }
    return std::nullopt;
}

// The answer grows in stages: a locked or unapproved visitor gets the link's description without
// item or ticket, as a normal answer rather than an error, so the client can ask for the password
// or for approval.
FakeResponse FakePublicShare::page(const FakeRequest &r, const QString &me)
{
    const QString code = r.param(u"code"_s);
    if (const auto refused = closed(code, me))
        return *refused;
    const Share &s = m_shares[code];
    QJsonObject answer{{"code", code},
                       {"access", s.access},
                       {"requires_password", false},
                       {"requires_approval", s.access == QLatin1String("approved")},
                       {"access_status", accessOf(code, me)},
                       {"owner", s.owner},
                       {"wait_seconds", s.waitSeconds}};
    if (!unlocked(s, QString::fromUtf8(r.header("X-Unlock-Token")))) {
        answer.insert(u"requires_password"_s, true);
        return FakeResponse::data(answer);
    }
    if (s.access == QLatin1String("approved") && accessOf(code, me) != QLatin1String("approved"))
        return FakeResponse::data(answer);
    // Every open page hands out a ticket for its downloads.
    const QString ticket = u"ticket-"_s + QString::number(m_tickets.size() + 1);
    m_tickets.append(ticket);
    answer.insert(u"ticket"_s, ticket);
    answer.insert(u"item"_s, s.item);
    if (s.item.value(u"kind"_s).toString() == QLatin1String("folder")) {
        const QString folderId = r.queryItem(u"folder_id"_s);
        // The top folder needs its own entry in `children` too, even an empty array, or opening
        // the share gives 404.
        if (!s.children.contains(folderId))
            return FakeResponse::error(404, u"link_not_found"_s, u"That folder isn't in this share."_s);
        const QJsonArray all = s.children.value(folderId);
        // The cursor is an offset, and an unreadable one counts as 0. With 5 entries and a page
        // size of 2, cursor 2 gives entries 2 and 3 and next_cursor "4"; cursor 4 gives the last
        // entry and no next_cursor, since 6 < 5 fails.
        const qsizetype start = r.queryItem(u"cursor"_s).toLongLong();
        QJsonArray page;
        for (qsizetype i = start; i < all.size() && i < start + pageSize; ++i)
            page.append(all.at(i));
        answer.insert(u"children"_s, page);
        if (start + pageSize < all.size())
            answer.insert(u"next_cursor"_s, QString::number(start + pageSize));
        // Without breadcrumbs for this folder, the path is just the shared folder.
        answer.insert(u"path"_s,
                      s.paths.value(folderId, QJsonArray{QJsonObject{{"id", s.item.value(u"id"_s)},
                                                                     {"name", s.item.value(u"name"_s)}}}));
    }
    return FakeResponse::data(answer);
}

FakeResponse FakePublicShare::download(const FakeRequest &r, const QString &me)
{
    const QString code = r.param(u"code"_s);
    if (const auto refused = closed(code, me))
        return *refused;
    Share &s = m_shares[code];
    if (!unlocked(s, QString::fromUtf8(r.header("X-Unlock-Token"))))
        return FakeResponse::error(403, u"password_required"_s, u"This link needs its password."_s);
    if (s.access == QLatin1String("approved") && accessOf(code, me) != QLatin1String("approved"))
        return FakeResponse::error(403, u"approval_required"_s, u"The owner has to approve you."_s);
    const QJsonObject body = r.jsonObject();
    const QString ticket = body.value(u"ticket"_s).toString();
    // A ticket is not used up by a download. expireTickets() copies the list as it stands, so
    // tickets handed out afterwards are good again.
    if (!m_tickets.contains(ticket) || m_expired.contains(ticket))
        return FakeResponse::error(400, u"invalid_request"_s, u"That ticket is not valid."_s);
    // Counted down only by requests that passed the checks above: with waitRequired at 2, two
    // valid downloads get 425 and the third goes on.
    if (waitRequired > 0) {
        --waitRequired;
        return FakeResponse::error(425, u"wait_required"_s, u"Wait a little."_s, {}, QJsonValue::Undefined,
                                   waitRetryAfter);
    }
    const QString itemId = body.value(u"item_id"_s).toString();
    if (!findItem(s, itemId))
        return FakeResponse::error(404, u"item_not_found"_s, u"That file is no longer here."_s);
    return FakeResponse::data(QJsonObject{{"url", u"/files/share/"_s + code + u'/' + itemId}});
}

FakeResponse FakePublicShare::save(const FakeRequest &r, const QString &me)
{
    const QJsonObject body = r.jsonObject();
    const QString code = body.value(u"code"_s).toString();
    if (const auto refused = closed(code, me))
        return *refused;
    const Share &s = m_shares[code];
    // The token comes from the body here, not from the header that page() and download() read.
    if (!unlocked(s, body.value(u"unlock_token"_s).toString()))
        return FakeResponse::error(403, u"password_required"_s, u"This link needs its password."_s);
    const std::optional<QJsonObject> item = findItem(s, body.value(u"item_id"_s).toString());
    if (!item)
        return FakeResponse::error(404, u"item_not_found"_s, u"That file is no longer here."_s);
    // The drive makes a new file with its own id, and the answer is the drive's record of it, not
    // the shared item. toInteger() keeps sizes beyond the range of int.
    const QString id =
        m_drive.addFile(me, item->value(u"name"_s).toString(), item->value(u"mime_type"_s).toString(),
                        item->value(u"size"_s).toInteger());
    return FakeResponse::data(m_drive.item(me, id));
}
