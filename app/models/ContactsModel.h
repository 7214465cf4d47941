#pragma once

#include "models/PeopleListModel.h"

// The contacts screen's list: the invite row, the saved contacts that match
// the search (sorted by name or by last seen), the "People you talk to"
// suggestions, and the lines that say why a part is empty.
class ContactsModel : public PeopleListModel {
    Q_OBJECT
public:
    using PeopleListModel::PeopleListModel;

    // A sorted copy: by the lower-cased shown name, or by last seen (newest
    // first, people never seen last, in name order among themselves).
    static QList<Contact> sortContacts(const QList<Contact> &contacts, bool byLastSeen);
    // The name shown for a contact.
    static QString shownName(const Contact &contact);

    void setRows(const QList<Contact> &contacts, const QList<PublicUser> &suggestions, const QString &query,
                 bool byLastSeen);
};
