/*
 * Reads an invite link from JSON and words its use count for display.
 */
#include "records/Invite.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Invite Invite::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Invite invite;
    invite.code = in.string(u"code"_s);
    invite.expiresAt = in.optString(u"expires_at"_s);
    // None means no limit, which usesLabel() relies on.
    invite.maxUses = in.optInteger(u"max_uses"_s);
    invite.useCount = in.integer(u"use_count"_s);
    invite.name = in.optString(u"name"_s);
    invite.requestsApproval = in.boolOr(u"requests_approval"_s, false);
    invite.isRevoked = in.boolOr(u"is_revoked"_s, false);
    invite.isExpired = in.boolOr(u"is_expired"_s, false);
    invite.isExhausted = in.boolOr(u"is_exhausted"_s, false);
    // This and "is_active" are checked for type and dropped; the link's state comes from the three
    // flags above.
    in.string(u"created_at"_s);
    in.optBool(u"is_active"_s);
    return invite;
}

QString Invite::usesLabel() const
{
    // Tests presence, not size: a limit of 0 with no uses gives "0 / 0 joined".
    if (maxUses)
        return u"%1 / %2 joined"_s.arg(useCount).arg(*maxUses);
    return u"%1 joined"_s.arg(useCount);
}
