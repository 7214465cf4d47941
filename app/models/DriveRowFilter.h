#pragma once

#include "services/drive/DriveSections.h"

#include <QtCore/QSortFilterProxyModel>

class DriveListModel;

// What a drive place shows of the loaded rows: files of the place's category,
// a chat folder's filter in the chosen order, and the shared entries matching
// a search (the server cannot search those).
class DriveRowFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit DriveRowFilter(DriveListModel *source, QObject *parent = nullptr);

    void setChatSort(ChatFileSort sort);
    ChatFileSort chatSort() const { return m_sort; }
    // Re-reads the place of the source (after it changed).
    void placeChanged();
    // Nothing but the two chat folders, or nothing at all.
    bool showsNothing() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    DriveListModel *m_source;
    ChatFileSort m_sort = ChatFileSort::Newest;
};
