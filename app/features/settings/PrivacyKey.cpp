/*
 * Holds the table of privacy settings and turns stored values into the text the privacy screens
 * show. The table is built once and handed out by reference, and a lookup by key searches it in
 * order and throws when nothing matches. Two free functions complete the path to a settings row:
 * one reads a setting's value from a User, the other joins that value's label with the exception
 * counts.
 */
#include "features/settings/PrivacyKey.h"

#include "records/User.h"

#include <stdexcept>

namespace {

// Copied into the table when all() first runs, so all() must not be called from another file's
// static initialiser, which may run before this list is filled.
const QStringList kThree{QStringLiteral("everybody"), QStringLiteral("contacts"), QStringLiteral("nobody")};

} // namespace

// PrivacySettingsScreen::rebuild leaves out the last entry by position, so a new setting goes in
// before "phone_search". The keys are also passed to privacyValueOf when rows are drawn, so each
// needs to be in User::privacySettings() too. Only "search" offers two choices, without "nobody".
const QList<PrivacyKey> &PrivacyKey::all()
{
    static const QList<PrivacyKey> keys{
        {"phone", "Phone number", "Who can see my phone number?",
         "People who have your number saved in their contacts will also see it on Kestrano only if this "
         "allows "
         "them.",
         false, kThree},
        {"last_seen", "Last seen & online", "Who can see my last seen time?",
         "People you hide your last seen from see an approximate time (\"recently\") instead.", false,
         kThree},
        {"avatar", "Profile photos", "Who can see my profile photos?",
         "People you hide your photo from see your initials instead.", false, kThree},
        {"forward", "Forwarded messages", "Who can add a link to my account when forwarding my messages?",
         "When someone forwards your message, it links back to you only for the people this allows.", false,
         kThree},
        {"call", "Calls", "Who can call me?", "People this does not allow cannot start a call with you.",
         true, kThree},
        {"voice", "Voice messages", "Who can send me voice messages?",
         "People this does not allow can still send you text.", true, kThree},
        {"message", "Messages", "Who can message me?",
         "People this does not allow cannot start a chat with you.", true, kThree},
        {"birthday", "Birthday", "Who can see my birthday?",
         "Your birthday shows on your profile only to the people this allows.", false, kThree},
        {"bio", "Bio", "Who can see my bio?",
         "The few words about you on your profile show only to the people this allows.", false, kThree},
        {"links", "Links", "Who can see the links on my profile?",
         "Your \"link in bio\" list shows on your profile only to the people this allows.", false, kThree},
        {"invite", "Invites", "Who can add me to groups and channels?",
         "Anyone this refuses can still send you an invite link.", true, kThree},
        {"search",
         "Find me in search",
         "Who can find me by my name or username?",
         "My contacts: only people in your contacts, or who have you in theirs, find you in search. A link "
         "to your "
         "username still opens, and chats you already have keep working.",
         true,
         {QStringLiteral("everybody"), QStringLiteral("contacts")}},
        {"phone_search", "Find me by my number", "Who can find me by my number?",
         "People this does not allow cannot find your account by typing in your number.", false, kThree},
    };
    return keys;
}

const PrivacyKey &PrivacyKey::byKey(const QString &key)
{
    for (const PrivacyKey &entry : all())
        if (entry.key == key)
            return entry;
    throw std::invalid_argument("key");
}

QString PrivacyKey::labelOf(const QString &value)
{
    if (value == QLatin1String("everybody"))
        return QStringLiteral("Everybody");
    if (value == QLatin1String("contacts"))
        return QStringLiteral("My contacts");
    if (value == QLatin1String("nobody"))
        return QStringLiteral("Nobody");
    // A value without a label shows as stored, and the empty text used while nobody is signed in
    // stays empty.
    return value;
}

QString privacyValueOf(const User &user, const QString &key)
{
    if (!User::privacySettings().contains(key))
        throw std::invalid_argument("key");
    return user.visibilityOf(key);
}

QString privacyRowValue(const QString &value, const std::optional<PrivacyExceptions> &exceptions)
{
    // No exceptions value means the lists have not loaded, and the row then shows the label alone,
    // just as with two empty lists. With "everybody", three people under never and none under
    // always, parts holds "-3" and the result is "Everybody (-3)".
    QStringList parts;
    if (exceptions && !exceptions->never.isEmpty())
        parts.append(QLatin1Char('-') + QString::number(exceptions->never.size()));
    if (exceptions && !exceptions->always.isEmpty())
        parts.append(QLatin1Char('+') + QString::number(exceptions->always.size()));
    const QString label = PrivacyKey::labelOf(value);
    return parts.isEmpty()
               ? label
               : label + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
