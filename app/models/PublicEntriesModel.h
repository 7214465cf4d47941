#pragma once

#include "records/PublicItem.h"

#include <QtCore/QAbstractListModel>

// The entries of the folder a public share page shows, over every page loaded
// for it: a later page of the same folder is appended as new rows, anything
// else replaces them.
class PublicEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QString
        FolderRole,                // bool
        // The row's element key: "share-folder-" or "share-file-" and the id.
        KeyRole, // QString
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setItems(const QList<PublicItem> &items);
    const PublicItem &itemAt(int row) const { return m_items.at(row); }
    const QList<PublicItem> &items() const { return m_items; }
    // The row of an item id, or -1.
    int rowOf(const QString &id) const;
    // Every row repaints (a countdown step, a busy item).
    void touchAll();

private:
    QList<PublicItem> m_items;
};
