#pragma once

#include <QtCore/QIdentityProxyModel>

// A flat list model as it is, with one more row after its last when asked:
// a place at the end of the list for what is not one of its items (the
// spinner of the next page, its retry). That row maps to no source row and
// carries no data.
class TrailingRowProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    bool trailing() const { return m_trailing; }
    // Adds or removes the row after the last.
    void setTrailing(bool shown);
    // The row after the last, while it is shown.
    QModelIndex trailingIndex() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int sourceRows() const;
    bool isTrailing(const QModelIndex &index) const;

    bool m_trailing = false;
};
