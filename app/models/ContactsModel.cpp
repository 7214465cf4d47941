/*
 * Builds the rows of the contacts screen from saved contacts and suggestions. setRows sorts the
 * contacts, filters both lists by the same search text, adds the invite row and the notes for
 * empty parts, and hands the finished list to PeopleListModel. Nothing is kept here between calls,
 * so each change of search or sort order needs the full input again.
 */
#include "models/ContactsModel.h"

#include "models/LocalSearchIndex.h"
#include "services/groups/GroupRules.h"

#include <algorithm>

namespace ContactsRows {

// The needle must already be lower case, since only the text is lowered here; an empty needle
// matches everything.
bool matches(const QString &text, const QString &needle)
{
    return needle.isEmpty() || text.toLower().contains(needle);
}

QString atName(const PublicUser &user)
{
    return user.username && !user.username->isEmpty() ? QStringLiteral("@") + *user.username : QString();
}

} // namespace ContactsRows

QString ContactsModel::shownName(const Contact &contact)
{
    return LocalSearchIndex::contactName(contact);
}

QList<Contact> ContactsModel::sortContacts(const QList<Contact> &contacts, bool byLastSeen)
{
    QList<Contact> sorted = contacts;
    auto byName = [](const Contact &a, const Contact &b) {
        return shownName(a).toLower() < shownName(b).toLower();
    };
    if (!byLastSeen) {
        std::stable_sort(sorted.begin(), sorted.end(), byName);
        return sorted;
    }
    // For example, people seen at 9:00, never and 10:00 come out as 10:00, 9:00, never. The times
    // are dereferenced only after both are known to be set.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Contact &a, const Contact &b) {
        const std::optional<QDateTime> &ta = a.user.lastSeenAt;
        const std::optional<QDateTime> &tb = b.user.lastSeenAt;
        if (!ta && !tb)
            return byName(a, b);
        if (!ta || !tb)
            return ta.has_value();
        return *ta > *tb;
    });
    return sorted;
}

void ContactsModel::setRows(const QList<Contact> &contacts, const QList<PublicUser> &suggestions,
                            const QString &query, bool byLastSeen)
{
    using namespace ContactsRows;
    // Trimmed and lowered once for all comparisons: " Ann " searches for "ann", and blanks alone
    // count as no search.
    const QString needle = query.trimmed().toLower();
    QList<Row> rows;
    QList<Row> found;
    for (const Contact &contact : sortContacts(contacts, byLastSeen)) {
        const QString name = shownName(contact);
        if (!matches(name, needle) && !matches(contact.user.username.value_or(QString()), needle))
            continue;
        QStringList parts;
        if (!atName(contact.user).isEmpty())
            parts.append(atName(contact.user));
        if (contact.source == QLatin1String("phone_sync"))
            parts.append(QStringLiteral("from your phone"));
        // The different key prefixes keep rows apart when the same user is both a saved contact
        // and a suggestion.
        Row row = person(QStringLiteral("contact-") + contact.user.id, name,
                         parts.join(QStringLiteral(" · ")), contact.user, Trailing::Edit);
        row.contact = contact;
        found.append(row);
    }
    QList<Row> suggested;
    for (const PublicUser &user : suggestions) {
        if (!matches(user.displayName.value_or(QString()), needle) &&
            !matches(user.username.value_or(QString()), needle))
            continue;
        suggested.append(person(QStringLiteral("suggestion-") + user.id, GroupRules::shownName(user),
                                atName(user), user, Trailing::Add));
    }
    if (needle.isEmpty()) {
        Row invite = action(QStringLiteral("contacts-invite-friends"), QStringLiteral("person-add"),
                            QStringLiteral("Invite Friends"));
        invite.accent = true;
        rows.append(invite);
    }
    // This line needs both lists to be empty: a search that finds only suggestions shows them
    // without it.
    if (!needle.isEmpty() && found.isEmpty() && suggested.isEmpty())
        rows.append(note(QStringLiteral("contacts-no-match"),
                         QStringLiteral("No contacts match \"%1\".").arg(query.trimmed())));
    // Without a search this note appears even when suggestions follow, which is why its text
    // points below.
    if (found.isEmpty() && needle.isEmpty())
        rows.append(
            note(QStringLiteral("contacts-none"),
                 QStringLiteral("No saved contacts yet. Add someone you already talk to below, or sync "
                                "your phone contacts.")));
    rows.append(found);
    if (!suggested.isEmpty()) {
        rows.append(header(QStringLiteral("contacts-suggestions"), QStringLiteral("People you talk to"),
                           QStringLiteral("From your existing chats.")));
        rows.append(suggested);
    }
    // The base is named because this class's own setRows hides it; an unqualified call would find
    // only the version with four parameters.
    PeopleListModel::setRows(std::move(rows));
}
