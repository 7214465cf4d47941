/*
 * Turns each invite call into one HTTP request on the caller's ApiService and decodes the answer
 * into Invite, ChatPreview or JoinOutcome records. Managing links needs a chat id and, for a
 * single link, its code; previewing and joining by link need the code alone. Nothing is kept
 * between calls. Strings are taken by value because a coroutine must own them across its
 * suspension, while the ApiService is a plain reference and has to outlive the task.
 */
#include "core/api/ApiInvites.h"

#include "core/api/ApiGroups.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"

namespace {

QString invitesPath(const QString &chatId, bool channel)
{
    return ApiGroups::groupOrChannelPath(chatId, channel) + QStringLiteral("/invites");
}

// With chat "g1", code "abc" and channel false this gives "/api/v1/groups/g1/invites/abc".
QString invitePath(const QString &chatId, const QString &code, bool channel)
{
    return invitesPath(chatId, channel) + QLatin1Char('/') + ApiPath::segment(code);
}

// An invite code comes from links other people shared, so it is one encoded
// path segment like every id.
QString invitePath(const QString &code)
{
    return QStringLiteral("/api/v1/invites/") + ApiPath::segment(code);
}

} // namespace

QCoro::Task<QList<Invite>> ApiInvites::listInvites(ApiService &api, QString chatId, bool channel)
{
    const ApiAnswer answer =
        co_await api.get(invitesPath(chatId, channel) + QStringLiteral("?include_revoked=true"));
    co_return ApiRecords::records<Invite>(answer);
}

QCoro::Task<Invite> ApiInvites::createInvite(ApiService &api, QString chatId, bool channel, JsonBody options)
{
    const ApiAnswer answer = co_await api.request("POST", invitesPath(chatId, channel), options.text());
    co_return ApiRecords::record<Invite>(answer);
}

QCoro::Task<Invite> ApiInvites::updateInvite(ApiService &api, QString chatId, QString code, JsonBody options,
                                             bool channel)
{
    const ApiAnswer answer = co_await api.request("PUT", invitePath(chatId, code, channel), options.text());
    co_return ApiRecords::record<Invite>(answer);
}

QCoro::Task<> ApiInvites::revokeInvite(ApiService &api, QString groupId, QString code)
{
    // The fixed false picks the group path, so a channel's link has to go through
    // revokeChannelInvite instead.
    co_await api.remove(invitePath(groupId, code, false));
}

QCoro::Task<> ApiInvites::revokeChannelInvite(ApiService &api, QString channelId, QString code)
{
    co_await api.remove(invitePath(channelId, code, true));
}

QCoro::Task<ChatPreview> ApiInvites::previewInvite(ApiService &api, QString code)
{
    const ApiAnswer answer = co_await api.get(invitePath(code));
    co_return ApiRecords::record<ChatPreview>(answer);
}

QCoro::Task<JoinOutcome> ApiInvites::joinByInvite(ApiService &api, QString code)
{
    const ApiAnswer answer = co_await api.post(invitePath(code) + QStringLiteral("/join"));
    co_return ApiRecords::record<JoinOutcome>(answer);
}

QCoro::Task<JoinOutcome> ApiInvites::joinPublicGroup(ApiService &api, QString chatId)
{
    // A public group is joined by its chat id, without a code; the fixed false means the id is
    // looked up under groups.
    const ApiAnswer answer =
        co_await api.post(ApiGroups::groupOrChannelPath(chatId, false) + QStringLiteral("/join"));
    co_return ApiRecords::record<JoinOutcome>(answer);
}
