#pragma once

#include "records/Contact.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class PeopleListModel;
class QLabel;
class QLineEdit;
class QListView;

// The contact to share, chosen from the account's saved contacts (this
// desktop has no address book of its own): a search over names and numbers
// and one row per contact with its phone number when the person shares it.
class ContactPicker : public QDialog {
    Q_OBJECT
public:
    ContactPicker(QWidget *context, QList<Contact> contacts);

    // Loads the contacts and shows the picker; the chosen contact, or none.
    // A failed load raises, as the server call does.
    static QCoro::Task<std::optional<Contact>> pick(QWidget *context);

    // The name a contact is shown and shared under.
    static QString nameOf(const Contact &contact);

    const std::optional<Contact> &chosen() const { return m_chosen; }
    void choose(int row);
    QLineEdit *search() const { return m_search; }
    QListView *list() const { return m_list; }
    int shownCount() const;

private:
    void refill();

    QList<Contact> m_contacts;
    QList<int> m_shown; // indexes into m_contacts, in row order
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    PeopleListModel *m_model = nullptr;
    QLabel *m_empty = nullptr;
    std::optional<Contact> m_chosen;
};
