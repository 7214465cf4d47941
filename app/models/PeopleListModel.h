#pragma once

#include "records/Contact.h"
#include "records/PublicUser.h"

#include <QtCore/QAbstractListModel>

#include <optional>

// The rows of a list of people (the new chat and contacts screens): action
// rows, section titles, notes that say why a part is empty, and people. The
// screen sets the rows when its query or its data change; the spinner of the
// person being opened changes one row.
class PeopleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Action, Header, Note, Person };
    // What a person's row shows at its end: nothing, the edit mark of a
    // saved contact, or the "Add" pill of a suggestion.
    enum class Trailing { None, Edit, Add };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, IdRole };

    struct Row {
        Kind kind = Kind::Person;
        QString key;
        QString title;
        QString subtitle;
        QString icon;                   // actions
        PublicUser user;                // people
        std::optional<Contact> contact; // a saved contact
        Trailing trailing = Trailing::None;
        bool accent = false; // an action drawn in the accent colour
        bool busy = false;
        bool enabled = true;
    };

    explicit PeopleListModel(QObject *parent = nullptr);

    static Row person(const QString &key, const QString &title, const QString &subtitle,
                      const PublicUser &user, Trailing trailing = Trailing::None);
    static Row header(const QString &key, const QString &title, const QString &explanation = {});
    static Row action(const QString &key, const QString &icon, const QString &title);
    static Row note(const QString &key, const QString &text);

    void setRows(QList<Row> rows);
    const Row &rowAt(int row) const { return m_rows.at(row); }
    int rowOfKey(const QString &key) const;
    // Shows or hides the spinner of one row.
    void setBusy(const QString &key, bool busy);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Row> m_rows;
};
