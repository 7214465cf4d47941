#pragma once

#include "models/StickerGridModel.h"
#include "widgets/access/RowPart.h"

#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

#include <optional>

class HoverPicture;
class QTimer;
class StickerGridView;

// Paints the rows of a sticker grid: a section's title, or a row of sticker
// cells (the picture inside a 4 px padding, a rounded highlight under the
// pointer). It reports nothing itself; the view hit-tests the same cells.
// For assistive tools a title is a heading and each cell a button named by
// its sticker's emoji, pressed by a click on the cell.
class StickerGridDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    explicit StickerGridDelegate(StickerGridView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowIsHeading(const QModelIndex &index) const override;
    // Only the cells act: a click between them does nothing.
    bool rowHasAction(const QModelIndex &) const override { return false; }

    // What a tile is called for assistive tools.
    static QString tileName(const Sticker &sticker);

private:
    void paintAddCell(QPainter *painter, const QRect &cell) const;

    StickerGridView *m_view;
};

// A scrolling grid of stickers in sections, built lazily row by row. A tap on
// a sticker reports stickerTapped (when taps are on); a right click or a long
// press reports stickerMenuRequested. The screen decides what either does.
class StickerGridView : public QListView {
    Q_OBJECT
public:
    explicit StickerGridView(QWidget *parent = nullptr);

    StickerGridModel *gridModel() const { return m_model; }
    void setSections(QList<StickerSection> sections) { m_model->setSections(std::move(sections)); }
    // Cells no larger than that (0: the width shared by the columns).
    void setMaxCell(int side);
    // Room left between neighbouring cells, across and down.
    void setSpacing(int spacing);
    // The side of one cell, without the room around it.
    int cellSide() const;
    void setTapsEnabled(bool enabled) { m_taps = enabled; }
    bool tapsEnabled() const { return m_taps; }
    // The add cell (shown through the model) can be pressed; drawn faded
    // when it cannot.
    void setAddEnabled(bool enabled);
    bool addEnabled() const { return m_addEnabled; }
    // What assistive tools call the add cell, and its element key.
    static QString addName();
    static QString addKey();

    // The cell of a sticker in viewport coordinates, empty when not shown.
    QRect cellOf(const QString &stickerId) const;
    // The sticker under a viewport point.
    std::optional<Sticker> stickerAt(const QPoint &point) const;
    // Where the pointer rests: row and cell, for the highlight.
    std::pair<int, int> hovered() const { return m_hovered; }
    // The picture that plays: the sticker under the pointer.
    HoverPicture *hoverPicture() const { return m_playing; }
    // Scrolls, animated, to where the section starts, within the range.
    void jumpTo(const QString &sectionKey);
    // Sticker rows: the cell of column `column` inside a row's rectangle.
    QRect cellRect(const QRect &row, int column) const;
    // The column the row's sticker `index` is painted in (after the add cell).
    int columnOf(int row, int index) const;
    // The frame the spinners of pending cells are at.
    int spinnerPhase() const { return m_spinnerPhase; }
    // What assistive tools call a pending cell.
    static QString pendingName();

signals:
    void stickerTapped(const Sticker &sticker);
    void addTapped();
    void stickerMenuRequested(const Sticker &sticker, const QPoint &globalPos);

protected:
    // The height of every row: a view that adjusts to its contents is as
    // tall as its stickers.
    QSize viewportSizeHint() const override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    std::pair<int, int> cellIndexAt(const QPoint &point) const;
    // Lays the cells out for the viewport's width.
    void fitCells();
    bool addCellAt(const QPoint &point) const;
    void setHovered(std::pair<int, int> cell);
    // The spinners turn only while there are pending cells to be seen.
    void followPending();
    void turnSpinners();

    StickerGridModel *m_model;
    int m_maxCell = 0;
    int m_spacing = 0;
    bool m_taps = true;
    bool m_addEnabled = true;
    std::pair<int, int> m_hovered{-1, -1};
    HoverPicture *m_playing;
    std::optional<QPoint> m_pressAt;
    QTimer *m_spinner;
    int m_spinnerPhase = 0;
};
