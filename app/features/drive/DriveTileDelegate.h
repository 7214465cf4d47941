#pragma once

#include "widgets/access/RowPart.h"

#include <QtCore/QPointer>
#include <QtWidgets/QStyledItemDelegate>

class DriveListModel;
class DriveSelectionFade;
class DriveThumbnails;
struct DriveRow;

// Paints the drive's rows: 56-high list rows (with size and date columns in
// the wide layout) or grid cells with a big picture, the selection box while
// selecting, and the "More" button. It only paints and tells where the
// button is; the browser decides what a hit opens.
class DriveTileDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;

    DriveTileDelegate(DriveListModel *model, DriveThumbnails *thumbnails, QObject *parent = nullptr);

    void setGrid(bool grid) { m_grid = grid; }
    bool grid() const { return m_grid; }
    void setWide(bool wide) { m_wide = wide; }
    // Where list rows read how far their selection tint has come.
    void setFade(DriveSelectionFade *fade);
    // The size of one grid cell (without the gap between cells).
    void setCellSize(QSize size) { m_cell = size; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the row's "More" button is, or an empty rectangle when it shows
    // none (while selecting, and on the chat folders).
    QRect menuButtonRect(const QRect &itemRect, const QModelIndex &index) const;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;

private:
    void paintListRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                      const DriveRow &row) const;
    void paintGridCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                       const DriveRow &row) const;
    void paintMarks(QPainter *painter, QRect &line, const DriveRow &row) const;
    bool showsMenu(const DriveRow &row) const;

    QPointer<DriveListModel> m_model;
    DriveThumbnails *m_thumbnails;
    QPointer<DriveSelectionFade> m_fade;
    QSize m_cell{132, 169};
    bool m_grid = false;
    bool m_wide = false;
};
