#pragma once

#include <QtCore/QSortFilterProxyModel>

class ChannelInboxModel;

// The inbox newest first, following the store's changes.
class ChannelInboxSort : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ChannelInboxSort(ChannelInboxModel *source, QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
