/*
 * Turns an admin log entry into a headline and an optional detail line in English. describe()
 * settles the two names, finds the function for the entry's action in the table of describers()
 * and runs it on the entry's details. The readers at the top take a missing value as nothing, and
 * several throw Unreadable for a wrong type; describe() catches that and falls back to a general
 * sentence. The table and filterGroups() are separate lists of the same action keys, so a new kind
 * has to be added to both to be told and to be filtered.
 */
#include "services/groups/AdminLogText.h"

#include "core/text/AutoDelete.h"
#include "core/text/TimeTexts.h"
#include "records/AdminRights.h"
#include "records/GroupPermissions.h"
#include "records/IsoTime.h"
#include "services/groups/GroupRules.h"

#include <QtCore/QHash>

#include <functional>

using namespace Qt::StringLiterals;

namespace AdminLogParts {

using Object = JsonValue::Object;

// A detail of a type the kind does not read: the entry is told as unknown.
struct Unreadable {};

// Shared by quote() and by the titles that are shown untrimmed, so that both kinds of quotation
// look alike.
const QString kOpen = QStringLiteral("“");
const QString kClose = QStringLiteral("”");

// A missing key and an explicit null look the same to callers. The null is static because a
// reference is returned: a local one would be gone by the time the caller reads it. A found value
// is a reference into the details and lives only as long as they do.
const JsonValue &at(const Object &details, const QString &key)
{
    static const JsonValue null;
    const auto found = details.constFind(key);
    return found == details.cend() ? null : *found;
}

// Only null counts as absent: false, 0 and an empty text are all present.
bool present(const JsonValue &value)
{
    return !value.isNull();
}

// Strict and without a throw: the number 1 or the text "true" is not true, and neither is a
// missing value. A switch of the wrong type therefore reads as off, while text() or object() would
// make the entry unknown.
bool isTrue(const JsonValue &value)
{
    return value.isBool() && value.toBool();
}

// Text or nothing; any other type cannot be read.
std::optional<QString> text(const JsonValue &value)
{
    // Null has to be tested before the type, since at() also gives null for a missing key;
    // otherwise each absent optional detail would turn the entry into an unknown one.
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw Unreadable{};
    return value.toString();
}

// An object or nothing; any other type cannot be read.
std::optional<Object> object(const JsonValue &value)
{
    if (value.isNull())
        return std::nullopt;
    if (!value.isObject())
        throw Unreadable{};
    return value.toObject();
}

// Whole seconds or nothing.
std::optional<qint64> seconds(const JsonValue &value)
{
    if (value.isNull())
        return std::nullopt;
    // The range is not checked, so zero and negative numbers are passed on as they are.
    if (!value.isInteger())
        throw Unreadable{};
    return value.toInteger();
}

// “the value”, trimmed; none for a missing, blank or non-text value.
std::optional<QString> quote(const JsonValue &value)
{
    // Unlike text(), this does not throw: a value of the wrong type costs the entry its quotation
    // but not its headline.
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    // "  spam " gives “spam”, while "   " gives nothing rather than an empty pair of quotes, which
    // lets callers put in their own words with value_or().
    if (trimmed.isEmpty())
        return std::nullopt;
    return kOpen + trimmed + kClose;
}

QString onOff(const JsonValue &value)
{
    return isTrue(value) ? QStringLiteral("on") : QStringLiteral("off");
}

// The quote of "body", else the label of the message's "type".
std::optional<QString> messageDetail(const Object &details)
{
    // The body wins: an image with the caption "Hi" is told as “Hi”, one with a blank caption as
    // "A photo". The type is read only when there is no quote, so a type that is not text makes
    // the entry unknown only in that case.
    if (std::optional<QString> quoted = quote(at(details, u"body"_s)))
        return quoted;
    if (const std::optional<QString> type = text(at(details, u"type"_s)))
        return AdminLogText::messageKindLabel(*type);
    return std::nullopt;
}

// Whether a permission map allows a key: a missing map or key allows it.
bool allows(const std::optional<Object> &map, const QString &key)
{
    if (!map)
        return true;
    // A key that is there must be exactly true to allow; null or any other value under it refuses.
    const auto found = map->constFind(key);
    return found == map->cend() || isTrue(*found);
}

QString restrictionDetail(const Object &details)
{
    // Walking allKeys() rather than the map gives the labels a fixed order and passes over keys
    // that list does not hold. A permission is told as refused only if the map names it with
    // something other than true; one left out is not mentioned.
    const std::optional<Object> map = object(at(details, u"permissions"_s));
    QStringList refused;
    for (const QString &key : GroupPermissions::allKeys())
        if (map && map->contains(key) && !isTrue(map->value(key)))
            refused.append(GroupRules::permissionLabel(key));
    QString end = QStringLiteral("until lifted");
    // Without a date the restriction has no end to tell. A date that cannot be parsed makes the
    // entry unknown rather than showing "until lifted" for a restriction that does end. A good one
    // is shown in the reader's local time.
    if (const std::optional<QString> until = text(at(details, u"until"_s))) {
        const std::optional<QDateTime> moment = parseIsoTime(*until);
        if (!moment)
            throw Unreadable{};
        end = QStringLiteral("until ") + exactDateTime(moment->toLocalTime());
    }
    return QStringLiteral("Can't: ") + refused.join(QStringLiteral(", ")) + QStringLiteral(" · ") + end;
}

QString permissionChanges(const Object &details)
{
    const std::optional<Object> from = object(at(details, u"from"_s));
    const std::optional<Object> to = object(at(details, u"to"_s));
    QStringList off;
    QStringList on;
    // The comparison is between effective values, where a missing key means allowed. With no
    // "from" and a "to" holding one permission as false, that one counts as switched off.
    // Permissions that end as they began are passed over, and if none differ the result is an
    // empty string.
    for (const QString &key : GroupPermissions::allKeys()) {
        const bool before = allows(from, key);
        const bool after = allows(to, key);
        if (before && !after)
            off.append(GroupRules::permissionLabel(key));
        else if (!before && after)
            on.append(GroupRules::permissionLabel(key));
    }
    QStringList parts;
    if (!off.isEmpty())
        parts.append(QStringLiteral("Off: ") + off.join(QStringLiteral(", ")));
    if (!on.isEmpty())
        parts.append(QStringLiteral("On: ") + on.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(" · "));
}

QString grantedRights(const Object &details)
{
    // The default is the reverse of allows(): a right counts as granted only when the map says
    // true, so a missing map or key grants nothing and the line reads "No rights".
    const std::optional<Object> map = object(at(details, u"rights"_s));
    QStringList granted;
    for (const QString &key : AdminRights::allKeys())
        if (map && isTrue(map->value(key)))
            granted.append(GroupRules::rightLabel(key));
    return granted.isEmpty() ? QStringLiteral("No rights") : granted.join(QStringLiteral(", "));
}

QString countText(const JsonValue &value)
{
    // Integers are printed from the integer so that big counts stay exact: 1234567 as a double
    // would come out as 1.23457e+06, because QString::number() keeps six significant digits by
    // default.
    return value.isInteger() ? QString::number(value.toInteger()) : QString::number(value.toDouble());
}

// The names as they are printed, worked out once in describe(). They are filled even when the
// entry has no actor or target, so a function that must know whether there was a target has to ask
// the entry itself.
struct Names {
    QString actor;
    QString target;
};

using Describer =
    std::function<AdminLogText::Description(const Names &, const Object &, const AdminLogEntry &)>;

// In a Description the detail comes first and the headline second, the order to keep in every
// braced one below.
AdminLogText::Description plain(QString headline)
{
    return {std::nullopt, std::move(headline)};
}

// A kind whose headline is the actor and a fixed phrase, without detail.
Describer says(const char *phrase)
{
    // The phrase is decoded once, when the table is built, and the function keeps its own copy.
    // Phrases start with a space because they are joined straight onto the name.
    const QString words = QString::fromUtf8(phrase);
    return [words](const Names &n, const Object &, const AdminLogEntry &) { return plain(n.actor + words); };
}

// The actor, a verb, the target and an ending, without detail.
Describer toTarget(const char *verb, const char *ending = "")
{
    // With " let " and " in" this gives "Someone let someone in". Without an ending the sentence
    // stops at the target's name.
    const QString before = QString::fromUtf8(verb);
    const QString after = QString::fromUtf8(ending);
    return [before, after](const Names &n, const Object &, const AdminLogEntry &) {
        return plain(n.actor + before + n.target + after);
    };
}

// A switch told with the on-off word of "to".
Describer turned(const char *what)
{
    // turned("comments") with "to" true gives "Someone turned comments on"; a missing "to" gives
    // "off".
    const QString words = QString::fromUtf8(what);
    return [words](const Names &n, const Object &d, const AdminLogEntry &) {
        return plain(n.actor + QStringLiteral(" turned ") + words + QLatin1Char(' ') + onOff(at(d, u"to"_s)));
    };
}

// A switch with its own sentences and detail lines for on and off.
Describer turnedWithDetail(const char *onHeadline, const char *offHeadline, const char *onDetail,
                           const char *offDetail)
{
    const QString onH = QString::fromUtf8(onHeadline);
    const QString offH = QString::fromUtf8(offHeadline);
    // A null pointer means that this side has no detail line. It is kept as an empty optional,
    // since decoding it would give a detail that is set but blank.
    const std::optional<QString> onD = onDetail ? std::optional(QString::fromUtf8(onDetail)) : std::nullopt;
    const std::optional<QString> offD =
        offDetail ? std::optional(QString::fromUtf8(offDetail)) : std::nullopt;
    // The strings are captured by value because the function stays in the table long after this
    // call has returned; references to these locals would dangle.
    return [=](const Names &n, const Object &d, const AdminLogEntry &) {
        const bool on = isTrue(at(d, u"to"_s));
        return AdminLogText::Description{on ? onD : offD, n.actor + (on ? onH : offH)};
    };
}

// A message event: the headline and the message's quote or kind.
Describer aboutMessage(const char *phrase)
{
    const QString words = QString::fromUtf8(phrase);
    return [words](const Names &n, const Object &d, const AdminLogEntry &) {
        return AdminLogText::Description{messageDetail(d), n.actor + words};
    };
}

// From action key to the function that tells it. The table is built on the first call, which C++
// makes thread-safe for a local static, and is only read afterwards. Keys must match the entry's
// action exactly, and a key given twice would keep just its last function.
const QHash<QString, Describer> &describers()
{
    static const QHash<QString, Describer> table{
        // Members
        {QStringLiteral("member_joined"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // Only the presence of the code matters; its value is neither shown nor checked for
             // type.
             return plain(n.actor + (present(at(d, u"invite_code"_s))
                                         ? QStringLiteral(" joined with an invite link")
                                         : QStringLiteral(" joined")));
         }},
        {QStringLiteral("member_added"), toTarget(" added ")},
        {QStringLiteral("member_left"), says(" left")},
        {QStringLiteral("member_removed"), toTarget(" removed ")},
        {QStringLiteral("join_request_approved"), toTarget(" let ", " in")},
        {QStringLiteral("join_request_declined"), toTarget(" declined ", "’s request to join")},
        {QStringLiteral("member_tags_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // The type is checked before toArray(), so that a wrong one is not mistaken for an
             // empty list and told as cleared tags.
             const JsonValue &tags = at(d, u"tags"_s);
             if (!tags.isNull() && !tags.isArray())
                 throw Unreadable{};
             QStringList texts;
             // One tag that is not text makes the whole entry unknown, since leaving it out would
             // show an incomplete list as the full one.
             for (const JsonValue &tag : tags.toArray()) {
                 if (!tag.isString())
                     throw Unreadable{};
                 texts.append(tag.toString());
             }
             // A missing "tags" and an empty list both mean that no tags are left.
             if (texts.isEmpty())
                 return plain(n.actor + QStringLiteral(" cleared ") + n.target + QStringLiteral("’s tags"));
             return AdminLogText::Description{texts.join(QStringLiteral(" · ")),
                                              n.actor + QStringLiteral(" tagged ") + n.target};
         }},
        // Bans and restrictions
        {QStringLiteral("member_banned"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // A ban without a usable reason still has its headline, just no detail line.
             return AdminLogText::Description{quote(at(d, u"reason"_s)),
                                              n.actor + QStringLiteral(" banned ") + n.target};
         }},
        {QStringLiteral("member_unbanned"), toTarget(" unbanned ")},
        {QStringLiteral("member_restricted"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             return AdminLogText::Description{restrictionDetail(d),
                                              n.actor + QStringLiteral(" restricted ") + n.target};
         }},
        {QStringLiteral("restriction_lifted"), toTarget(" lifted ", "’s restrictions")},
        {QStringLiteral("permissions_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             return AdminLogText::Description{permissionChanges(d),
                                              n.actor + QStringLiteral(" changed member permissions")};
         }},
        // Admins
        {QStringLiteral("admin_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // An absent role does not equal "member", so such an entry goes on to the "made"
             // sentence, where the role is simply left out.
             const std::optional<QString> role = text(at(d, u"role"_s));
             if (role == QLatin1String("member"))
                 return plain(n.actor + QStringLiteral(" dismissed ") + n.target +
                              QStringLiteral(" as an admin"));
             // Built up piece by piece: role "admin" and title "Helper" give "Someone made someone
             // admin “Helper”". The title is quoted as it came, without the trimming of quote().
             QString headline = n.actor + QStringLiteral(" made ") + n.target;
             if (role)
                 headline += QLatin1Char(' ') + *role;
             if (const std::optional<QString> title = text(at(d, u"title"_s)))
                 headline += QLatin1Char(' ') + kOpen + *title + kClose;
             return AdminLogText::Description{grantedRights(d), headline};
         }},
        {QStringLiteral("ownership_transferred"), toTarget(" handed ownership to ")},
        // Settings
        {QStringLiteral("info_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // One action covers both name and description, so the name decides the sentence.
             // Without a name change the entry is told as a change of description, with the new
             // text quoted if there is one to show.
             const std::optional<Object> name = object(at(d, u"name"_s));
             if (!name) {
                 const std::optional<Object> description = object(at(d, u"description"_s));
                 return AdminLogText::Description{description ? quote(at(*description, u"to"_s))
                                                              : std::nullopt,
                                                  n.actor + QStringLiteral(" changed the description")};
             }
             // When both changed, the rename takes the headline and the description gets a short
             // second line without its text. A new name that is blank or not text reads as
             // "renamed it to nothing".
             return AdminLogText::Description{
                 present(at(d, u"description"_s))
                     ? std::optional(QStringLiteral("and changed the description"))
                     : std::nullopt,
                 n.actor + QStringLiteral(" renamed it to ") +
                     quote(at(*name, u"to"_s)).value_or(QStringLiteral("nothing"))};
         }},
        {QStringLiteral("photo_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // Anything but a true "removed" is told as a change of photo.
             return plain(n.actor + (isTrue(at(d, u"removed"_s)) ? QStringLiteral(" removed the photo")
                                                                 : QStringLiteral(" changed the photo")));
         }},
        {QStringLiteral("welcome_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             const JsonValue &to = at(d, u"to"_s);
             // Only null means removal. A blank text is still told as a message being set, but
             // quote() then leaves out the detail.
             if (to.isNull())
                 return plain(n.actor + QStringLiteral(" removed the welcome message"));
             return AdminLogText::Description{quote(to),
                                              n.actor + QStringLiteral(" set the welcome message")};
         }},
        {QStringLiteral("auto_delete_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             const std::optional<qint64> to = seconds(at(d, u"to"_s));
             // Off is a null or missing "to", not a number; any integer goes to autoDeleteLabel()
             // to be put in words.
             if (!to)
                 return plain(n.actor + QStringLiteral(" turned auto-delete off"));
             return plain(n.actor + QStringLiteral(" set auto-delete to ") + autoDeleteLabel(*to));
         }},
        {QStringLiteral("slow_mode_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             const std::optional<qint64> to = seconds(at(d, u"to"_s));
             // Same rule as for auto-delete: null is off, and an integer is worded by
             // slowModeGap(), so 30 reads "30s".
             if (!to)
                 return plain(n.actor + QStringLiteral(" turned slow mode off"));
             return plain(n.actor + QStringLiteral(" set slow mode to ") + AdminLogText::slowModeGap(*to));
         }},
        {QStringLiteral("join_approval_changed"), turned("join approval")},
        {QStringLiteral("comments_changed"), turned("comments")},
        {QStringLiteral("reactions_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             const std::optional<Object> to = object(at(d, u"to"_s));
             // These starting values hold for whatever the details leave out: no "to" at all is
             // told as all reactions, up to 11 per message.
             QString mode = QStringLiteral("all");
             QStringList allowed;
             qint64 most = 11;
             if (to) {
                 if (const std::optional<QString> m = text(at(*to, u"mode"_s)))
                     mode = *m;
                 const JsonValue &list = at(*to, u"allowed"_s);
                 // The list is checked whatever the mode is, so a malformed one makes the entry
                 // unknown even where the sentence would not show it.
                 if (!list.isNull() && !list.isArray())
                     throw Unreadable{};
                 for (const JsonValue &emoji : list.toArray()) {
                     if (!emoji.isString())
                         throw Unreadable{};
                     allowed.append(emoji.toString());
                 }
                 // seconds() serves here just as the reader of a whole number; no time is meant.
                 if (const std::optional<qint64> max = seconds(at(*to, u"max_per_message"_s)))
                     most = *max;
             }
             // "none" and "some" have their own sentences, and any other mode is told as all
             // reactions. In mode "some" with two emoji and a limit of 3, the detail is both emoji
             // with a space between them, then " · up to 3 per message".
             if (mode == QLatin1String("none"))
                 return plain(n.actor + QStringLiteral(" turned reactions off"));
             if (mode == QLatin1String("some"))
                 return AdminLogText::Description{allowed.join(QLatin1Char(' ')) +
                                                      QStringLiteral(" · up to ") + QString::number(most) +
                                                      QStringLiteral(" per message"),
                                                  n.actor + QStringLiteral(" limited reactions")};
             return AdminLogText::Description{QStringLiteral("Up to ") + QString::number(most) +
                                                  QStringLiteral(" per message"),
                                              n.actor + QStringLiteral(" allowed all reactions")};
         }},
        {QStringLiteral("history_visibility_changed"),
         turnedWithDetail(" opened the history to new members", " hid the history from new members",
                          "Members who joined while it was hidden can read it now.",
                          "Whoever joins next starts from here.")},
        {QStringLiteral("sign_messages_changed"),
         turnedWithDetail(" turned signing on", " turned signing off",
                          "New posts carry the name of whoever wrote them.", "New posts are the channel’s.")},
        {QStringLiteral("forum_changed"),
         turnedWithDetail(" turned topics on", " turned topics off",
                          "Messages now live in topics; the old ones are in General.", nullptr)},
        {QStringLiteral("topic_created"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             return AdminLogText::Description{quote(at(d, u"title"_s)),
                                              n.actor + QStringLiteral(" created a topic")};
         }},
        {QStringLiteral("topic_changed"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // Only what the entry states is listed: title "News" with "closed" true gives “News”
             // · closed. A "closed" or "pinned" that is false adds no word, so the detail can be
             // an empty string.
             QStringList parts;
             // The title is shown as it came, even when empty.
             if (const std::optional<QString> title = text(at(d, u"title"_s)))
                 parts.append(kOpen + *title + kClose);
             if (isTrue(at(d, u"closed"_s)))
                 parts.append(QStringLiteral("closed"));
             if (isTrue(at(d, u"pinned"_s)))
                 parts.append(QStringLiteral("pinned"));
             return AdminLogText::Description{parts.join(QStringLiteral(" · ")),
                                              n.actor + QStringLiteral(" changed a topic")};
         }},
        {QStringLiteral("topic_deleted"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // This kind always has a detail line: the title if it can be quoted, else the fixed
             // sentence.
             return AdminLogText::Description{
                 quote(at(d, u"title"_s)).value_or(QStringLiteral("Its messages went with it.")),
                 n.actor + QStringLiteral(" deleted a topic")};
         }},
        {QStringLiteral("invite_created"), says(" created an invite link")},
        {QStringLiteral("invite_revoked"), says(" revoked an invite link")},
        {QStringLiteral("invite_edited"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // The link's name is preferred and its code stands in when there is none. An empty
             // name counts as a name here, because text() returns nothing only for null.
             std::optional<QString> detail = text(at(d, u"name"_s));
             if (!detail)
                 detail = text(at(d, u"code"_s));
             return AdminLogText::Description{detail, n.actor + QStringLiteral(" edited an invite link")};
         }},
        {QStringLiteral("antispam_changed"), turned("anti-spam")},
        {QStringLiteral("protected_content_changed"), turned("restrict saving content")},
        // Messages
        {QStringLiteral("message_pinned"), aboutMessage(" pinned a message")},
        {QStringLiteral("message_unpinned"), aboutMessage(" unpinned a message")},
        {QStringLiteral("message_edited"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // A dash holds the place of a side without text, so the arrow always has two ends: a
             // missing "from" and a "to" of "Hi" give — → “Hi”.
             const QString dash = QStringLiteral("—");
             return AdminLogText::Description{quote(at(d, u"from"_s)).value_or(dash) + QStringLiteral(" → ") +
                                                  quote(at(d, u"to"_s)).value_or(dash),
                                              n.actor + QStringLiteral(" edited a message")};
         }},
        {QStringLiteral("message_deleted"),
         [](const Names &n, const Object &d, const AdminLogEntry &entry) {
             // The entry is asked for its target because the name in n is never empty: it would be
             // "someone" and give a sentence that points at nobody.
             return AdminLogText::Description{
                 messageDetail(d), entry.target
                                       ? n.actor + QStringLiteral(" deleted a message from ") + n.target
                                       : n.actor + QStringLiteral(" deleted a message")};
         }},
        {QStringLiteral("history_cleared"), says(" cleared the history")},
        {QStringLiteral("messages_deleted_all"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // A count that is no number drops the detail line but keeps the headline, without a
             // throw.
             const JsonValue &count = at(d, u"count"_s);
             return AdminLogText::Description{
                 count.isNumber() ? std::optional(countText(count) + QStringLiteral(" messages"))
                                  : std::nullopt,
                 n.actor + QStringLiteral(" deleted all messages from ") + n.target};
         }},
        {QStringLiteral("antispam_deleted"),
         [](const Names &n, const Object &d, const AdminLogEntry &) {
             // The headline names the filter itself and leaves out the actor, even if the entry
             // has one.
             return AdminLogText::Description{messageDetail(d),
                                              QStringLiteral("Anti-spam deleted a message from ") + n.target};
         }},
        {QStringLiteral("report_dismissed"), toTarget(" dismissed a report about ")},
    };
    return table;
}

} // namespace AdminLogParts

using namespace AdminLogParts;

AdminLogText::Description AdminLogText::describe(const AdminLogEntry &entry)
{
    const Names names{entry.actor ? GroupRules::shownName(*entry.actor) : QStringLiteral("Someone"),
                      entry.target ? GroupRules::shownName(*entry.target) : QStringLiteral("someone")};
    // Shared by the two ways to fail below, an action without a function and details that cannot
    // be read, so both look the same to the reader and still name the actor.
    const auto unknown = [&] {
        return plain(names.actor + QStringLiteral(" did something this version cannot show"));
    };
    const auto found = describers().constFind(entry.action);
    if (found == describers().cend())
        return unknown();
    try {
        // The whole entry goes along with its details for the functions that need more than those,
        // such as the one for deleted messages.
        return (*found)(names, entry.details, entry);
    } catch (const Unreadable &) {
        // Only Unreadable is caught; any other exception goes on to the caller. Descriptions are
        // returned whole, so a throw halfway leaves no partial text behind.
        return unknown();
    }
}

std::optional<QString> AdminLogText::messageKindLabel(const QString &type)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("image"), QStringLiteral("A photo")},
        {QStringLiteral("video"), QStringLiteral("A video")},
        {QStringLiteral("audio"), QStringLiteral("An audio message")},
        {QStringLiteral("document"), QStringLiteral("A file")},
        {QStringLiteral("poll"), QStringLiteral("A poll")},
        {QStringLiteral("location"), QStringLiteral("A location")},
        {QStringLiteral("contact"), QStringLiteral("A contact")},
        {QStringLiteral("sticker"), QStringLiteral("A sticker")},
    };
    // A type that is not listed has no label, and messageDetail() then leaves the entry with its
    // headline alone.
    const auto found = labels.constFind(type);
    return found == labels.cend() ? std::nullopt : std::optional(*found);
}

QString AdminLogText::slowModeGap(qint64 seconds)
{
    // The gap is told in one unit with the remainder dropped by whole division: 45 gives "45s", 90
    // gives "1 min", 3600 gives "1 h" and 5400 also "1 h". The minutes come last because they are
    // what remains between the two tests.
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + QStringLiteral(" h");
    return QString::number(seconds / 60) + QStringLiteral(" min");
}

const QList<AdminLogText::FilterGroup> &AdminLogText::filterGroups()
{
    // Titles and action keys in the order of the list. Each key of the describers() table stands
    // in exactly one group, spelled the same way. The list is static, so the returned reference
    // stays valid after the call.
    static const QList<FilterGroup> groups{
        {QStringLiteral("Members"),
         {QStringLiteral("member_joined"), QStringLiteral("member_added"), QStringLiteral("member_left"),
          QStringLiteral("member_removed"), QStringLiteral("join_request_approved"),
          QStringLiteral("join_request_declined"), QStringLiteral("member_tags_changed")}},
        {QStringLiteral("Bans and restrictions"),
         {QStringLiteral("member_banned"), QStringLiteral("member_unbanned"),
          QStringLiteral("member_restricted"), QStringLiteral("restriction_lifted"),
          QStringLiteral("permissions_changed")}},
        {QStringLiteral("Admins"),
         {QStringLiteral("admin_changed"), QStringLiteral("ownership_transferred")}},
        {QStringLiteral("Settings"),
         {QStringLiteral("info_changed"), QStringLiteral("photo_changed"), QStringLiteral("welcome_changed"),
          QStringLiteral("auto_delete_changed"), QStringLiteral("slow_mode_changed"),
          QStringLiteral("join_approval_changed"), QStringLiteral("comments_changed"),
          QStringLiteral("reactions_changed"), QStringLiteral("history_visibility_changed"),
          QStringLiteral("sign_messages_changed"), QStringLiteral("forum_changed"),
          QStringLiteral("topic_created"), QStringLiteral("topic_changed"), QStringLiteral("topic_deleted"),
          QStringLiteral("invite_created"), QStringLiteral("invite_revoked"), QStringLiteral("invite_edited"),
          QStringLiteral("antispam_changed"), QStringLiteral("protected_content_changed")}},
        {QStringLiteral("Messages"),
         {QStringLiteral("message_pinned"), QStringLiteral("message_unpinned"),
          QStringLiteral("message_edited"), QStringLiteral("message_deleted"),
          QStringLiteral("history_cleared"), QStringLiteral("messages_deleted_all"),
          QStringLiteral("antispam_deleted"), QStringLiteral("report_dismissed")}},
    };
    return groups;
}
