#pragma once

#include "widgets/access/RowPart.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QStyledItemDelegate>

class DriveRequestsModel;

// Paints the rows of the drive's Requests section: the two headings and the
// line under the second; a person asking to open a link (avatar, who wants
// what in at most two lines, when they asked or the row's error, "Decline"
// and "Approve"); a removed file people asked for (its kind tile, name, size
// and removal date, the request count, "Upload again" or its progress,
// "Stop requests" or "Not taking requests", and the row's error). It reports
// which button a point hits; the screen decides what that does.
class DriveRequestDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum class Look { Text, Filled, Outlined };
    struct Button {
        // "approve", "decline", "upload" or "stop".
        QString action;
        QString label;
        QRect rect;
        bool enabled = true;
        Look look = Look::Text;
    };
    struct Geometry {
        QRect lead;
        // The heading, the line, or the request's text, or the file's name.
        QRect text;
        // The request's date or error line, or the file's size and date.
        QRect line;
        QRect count;
        QRect countWord;
        // "Not taking requests".
        QRect closed;
        QRect error;
        QList<Button> buttons;
        int height = 0;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where everything of that row goes in a row rectangle of that width
    // (the rectangle's height is ignored).
    static Geometry layout(const DriveRequestsModel &model, int row, const QRect &rect);
    // The action of the enabled button at that point, or an empty text.
    static QString hit(const DriveRequestsModel &model, int row, const QRect &rect, const QPoint &at);
    // The actions a row offers now, in the order they are painted.
    static QList<Button> actions(const DriveRequestsModel &model, int row);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowIsHeading(const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &) const override { return false; }
};
