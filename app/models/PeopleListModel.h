#pragma once

#include "records/PublicUser.h"

#include <QtCore/QAbstractListModel>

// The rows of a people list (the new chat screen): action rows, section
// titles and people. The screen sets the rows when its query or its data
// change; the spinner of the person being opened changes one row.
class PeopleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Action, Header, Person };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, IdRole };

    struct Row {
        Kind kind = Kind::Person;
        QString key;
        QString title;
        QString subtitle;
        QString icon;    // actions
        PublicUser user; // people
        bool busy = false;
        bool enabled = true;
    };

    explicit PeopleListModel(QObject *parent = nullptr);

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
