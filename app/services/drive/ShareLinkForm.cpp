/*
 * Holds the rules behind editing a sharing link. of() fills the form from a link, problem() checks
 * the choices before saving, and dirty() and expiryChanged() compare the form with the link again.
 * expiryFor() turns a choice into a moment counted from the time passed in, and problem() uses it
 * for its own check. The remaining functions only produce wording for the choices and for a link's
 * state.
 */
#include "services/drive/ShareLinkForm.h"

#include "records/IsoTime.h"
#include "services/drive/DriveTexts.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<QDateTime> parsedExpiry(const ShareLink &link)
{
    if (!link.expiresAt)
        return std::nullopt;
    return parseIsoTime(*link.expiresAt);
}

// Gives two moments one comparable form. Converting to UTC removes the difference between local
// and server time, and Qt::ISODate leaves out milliseconds, so moments within the same second
// compare equal.
QString utcText(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODate);
}

} // namespace

ShareLinkForm ShareLinkForm::of(const std::optional<ShareLink> &link)
{
    ShareLinkForm form;
    if (!link)
        return form;
    form.access = link->access;
    if (const std::optional<QDateTime> at = parsedExpiry(*link)) {
        // The password is not filled in from the link; it stays empty, which problem() and dirty()
        // read as "unchanged".
        form.custom = at->toLocalTime();
        form.expiry = ShareExpiry::Custom;
    }
    return form;
}

std::optional<QDateTime> ShareLinkForm::expiryFor(ShareExpiry choice, const QDateTime &now,
                                                  const std::optional<QDateTime> &custom)
{
    switch (choice) {
    case ShareExpiry::Never:
        return std::nullopt;
    case ShareExpiry::Day:
        // The presets are fixed spans in seconds: 86400 is 24 hours, 604800 is 7 times that and
        // 2592000 is 30 times. A month is therefore 30 days whatever the calendar says, and the
        // local clock time can shift across a daylight saving change.
        return now.addSecs(86400);
    case ShareExpiry::Week:
        return now.addSecs(604800);
    case ShareExpiry::Month:
        return now.addSecs(2592000);
    case ShareExpiry::Custom:
        return custom;
    }
    return std::nullopt;
}

std::optional<QString> ShareLinkForm::problem(const std::optional<ShareLink> &link,
                                              const QDateTime &now) const
{
    // An empty field keeps the password of a link that already has one.
    const bool keepsPassword = link && link->access == LinkAccess::Password && password.isEmpty();
    // A password is demanded when the link is new or had another kind of access; a link already
    // under a password passes with the field empty, but a newly typed one must meet both bounds.
    if (access == LinkAccess::Password && !keepsPassword) {
        // QString::size counts UTF-16 units, as the server does.
        if (password.size() < 8)
            return u"Use a password of at least 8 characters."_s;
        if (password.size() > 128)
            return u"Use a password of at most 128 characters."_s;
    }
    const std::optional<QDateTime> at = expiryFor(expiry, now, custom);
    if (expiry == ShareExpiry::Custom && !at)
        return u"Pick when the link stops working."_s;
    // A moment equal to now is refused too. The presets lie ahead of now, so this concerns the
    // custom choice.
    if (at && *at <= now)
        return u"Pick a time in the future."_s;
    return std::nullopt;
}

bool ShareLinkForm::dirty(const std::optional<ShareLink> &link) const
{
    if (!link)
        return false;
    if (access != link->access)
        return true;
    // The access kinds are equal by now. The form has no stored password to compare with, so
    // typing one counts as a change even if it is the same.
    if (access == LinkAccess::Password && !password.isEmpty())
        return true;
    return expiryChanged(link);
}

bool ShareLinkForm::expiryChanged(const std::optional<ShareLink> &link) const
{
    if (!link)
        return false;
    switch (expiry) {
    case ShareExpiry::Never:
        return link->expiresAt.has_value();
    case ShareExpiry::Day:
    case ShareExpiry::Week:
    case ShareExpiry::Month:
        // The presets count from the moment of saving, and of() does not produce them, so picking
        // one is a change in itself.
        return true;
    case ShareExpiry::Custom:
        break;
    }
    const std::optional<QDateTime> held = parsedExpiry(*link);
    const std::optional<QString> mine = custom ? std::optional(utcText(*custom)) : std::nullopt;
    const std::optional<QString> theirs = held ? std::optional(utcText(*held)) : std::nullopt;
    // Two absent moments are equal and one absent moment differs from a present one, so a custom
    // choice without a date is a change only for a link that expires.
    return mine != theirs;
}

QString ShareLinkForm::accessLabel(LinkAccess access)
{
    switch (access) {
    case LinkAccess::Anyone:
        return u"Anyone"_s;
    case LinkAccess::Password:
        return u"Password"_s;
    case LinkAccess::Approved:
        return u"Only people I approve"_s;
    }
    return {};
}

QString ShareLinkForm::accessExplanation(LinkAccess access)
{
    switch (access) {
    case LinkAccess::Anyone:
        return u"Anyone with the link can open and download it."_s;
    case LinkAccess::Password:
        return u"People need the password you set here."_s;
    case LinkAccess::Approved:
        return u"People sign in and ask; you approve each one under Requests."_s;
    }
    return {};
}

QString ShareLinkForm::expiryLabel(ShareExpiry choice, const std::optional<QDateTime> &custom,
                                   const QDateTime &now)
{
    switch (choice) {
    case ShareExpiry::Never:
        return u"Never"_s;
    case ShareExpiry::Day:
        return u"1 day"_s;
    case ShareExpiry::Week:
        return u"7 days"_s;
    case ShareExpiry::Month:
        return u"30 days"_s;
    case ShareExpiry::Custom:
        return custom ? DriveTexts::shortDate(custom->toString(Qt::ISODate), now) : u"Custom"_s;
    }
    return {};
}

QString ShareLinkForm::stateLine(const ShareLink &link, const QDateTime &now)
{
    if (link.isLive(now) && !link.takenDown)
        return {};
    // The order decides which reason is shown when several apply: a takedown hides a switched-off
    // state, and that hides an expiry. What remains after both is worded as expired.
    if (link.takenDown)
        return u"Taken down by Kestrano. Nobody can open it, and it can't be switched back on."_s;
    if (link.disabled)
        return u"This link is switched off. Nobody can open it."_s;
    return u"This link has expired. Pick a new expiry to bring it back."_s;
}

QString ShareLinkForm::counted(qint64 count, const QString &one)
{
    // Adds a plain "s" for every count but 1, so 0 gives "0 views"; the word must form its plural
    // that way.
    return QString::number(count) + u' ' + one + (count == 1 ? QString() : u"s"_s);
}
