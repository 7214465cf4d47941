#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints one search result: the setting's title, where it lives under it, a
// chevron at the end and a divider line below every row but the last.
class SettingsSearchDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SettingsSearchDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
