#pragma once

#include "records/Contact.h"

#include <QtCore/QAbstractListModel>

// The contacts screen's list: the invite row, the saved contacts that match
// the search (sorted by name or by last seen), the "People you talk to"
// suggestions, and the lines that say why a part is empty.
class ContactsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Invite, Note, Contact, Header, Suggestion };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, IdRole };

    struct Row {
        Kind kind = Kind::Note;
        QString key;
        QString title;
        QString subtitle;
        std::optional<Contact> contact; // a saved contact
        PublicUser user;                // contacts and suggestions
    };

    explicit ContactsModel(QObject *parent = nullptr);

    // A sorted copy: by the lower-cased shown name, or by last seen (newest
    // first, people never seen last, in name order among themselves).
    static QList<Contact> sortContacts(const QList<Contact> &contacts, bool byLastSeen);
    // The name shown for a contact.
    static QString shownName(const Contact &contact);

    void setRows(const QList<Contact> &contacts, const QList<PublicUser> &suggestions, const QString &query,
                 bool byLastSeen);
    const Row &rowAt(int row) const { return m_rows.at(row); }
    int rowOfKey(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Row> m_rows;
};
