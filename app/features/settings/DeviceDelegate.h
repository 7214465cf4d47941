#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints one signed-in device as a settings row: the platform's icon tile,
// the name and last activity, then "Revoke" (or a spinner mark while it
// runs) and a chevron while the row can be tapped. It reports a click on a
// row that can be tapped; the screen decides what it does.
class DeviceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DeviceDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static int rowHeight();

signals:
    void deviceClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
