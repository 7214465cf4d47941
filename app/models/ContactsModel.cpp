#include "models/ContactsModel.h"

#include "models/LocalSearchIndex.h"

#include <algorithm>

namespace ContactsRows {

bool matches(const QString &text, const QString &needle)
{
    return needle.isEmpty() || text.toLower().contains(needle);
}

QString atName(const PublicUser &user)
{
    return user.username && !user.username->isEmpty() ? QStringLiteral("@") + *user.username : QString();
}

} // namespace ContactsRows

ContactsModel::ContactsModel(QObject *parent) : QAbstractListModel(parent)
{
}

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
        found.append({Kind::Contact, QStringLiteral("contact-") + contact.user.id, name,
                      parts.join(QStringLiteral(" · ")), contact, contact.user});
    }
    QList<Row> suggested;
    for (const PublicUser &user : suggestions) {
        if (!matches(user.displayName.value_or(QString()), needle) &&
            !matches(user.username.value_or(QString()), needle))
            continue;
        QString title = user.displayName.value_or(QString());
        if (title.isEmpty())
            title = user.username.value_or(QStringLiteral("Unnamed account"));
        suggested.append({Kind::Suggestion, QStringLiteral("suggestion-") + user.id, title, atName(user),
                          std::nullopt, user});
    }
    if (needle.isEmpty())
        rows.append(
            {Kind::Invite, QStringLiteral("contacts-invite-friends"), QStringLiteral("Invite Friends")});
    if (!needle.isEmpty() && found.isEmpty() && suggested.isEmpty())
        rows.append({Kind::Note, QStringLiteral("contacts-no-match"),
                     QStringLiteral("No contacts match \"%1\".").arg(query.trimmed())});
    if (found.isEmpty() && needle.isEmpty())
        rows.append(
            {Kind::Note, QStringLiteral("contacts-none"),
             QStringLiteral("No saved contacts yet. Add someone you already talk to below, or sync your "
                            "phone contacts.")});
    rows.append(found);
    if (!suggested.isEmpty()) {
        rows.append({Kind::Header, QStringLiteral("contacts-suggestions"),
                     QStringLiteral("People you talk to"), QStringLiteral("From your existing chats.")});
        rows.append(suggested);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ContactsModel::rowOfKey(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].key == key)
            return i;
    return -1;
}

int ContactsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle;
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.key;
    case IdRole:
        return row.user.id;
    default:
        return {};
    }
}

Qt::ItemFlags ContactsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Kind kind = m_rows[index.row()].kind;
    return kind == Kind::Note || kind == Kind::Header ? Qt::ItemIsEnabled
                                                      : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
