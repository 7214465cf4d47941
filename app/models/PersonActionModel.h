#pragma once

#include "records/PublicUser.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QSet>

// People, each with one action at the end of the row (unblock, remove), in
// the server's order; a person whose action runs shows a spinner instead.
class PersonActionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, BusyRole, ActionRole, UserRole, ActionIconRole };

    // atUsername: a person known only by a username reads "@" and the name.
    PersonActionModel(QString actionLabel, bool atUsername, QObject *parent = nullptr);

    // The action shown as that icon, its label then the button's tooltip
    // (empty: a text button with the label).
    void setActionIcon(const QString &icon) { m_actionIcon = icon; }
    void setPeople(QList<PublicUser> people);
    const QList<PublicUser> &people() const { return m_people; }
    // Removes every row of that person.
    void removePerson(const QString &userId);
    void setBusy(const QString &userId, bool busy);
    // The display name; else the username (after "@" when asked); else
    // "Unnamed account".
    QString nameOf(const PublicUser &user) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString m_actionLabel;
    QString m_actionIcon;
    bool m_atUsername;
    QList<PublicUser> m_people;
    QSet<QString> m_busy;
};
