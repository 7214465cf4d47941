#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints one country: its flag large at the start, the name, and the dial
// form at the end; the chosen country's row is marked and its dial form is
// in the accent colour and semi-bold.
class CountryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CountryRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
