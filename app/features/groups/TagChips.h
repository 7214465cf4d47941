#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QWidget>

class QLabel;
class QPainter;

// A member's tags as small rounded pills in their order, wrapping to further
// lines, 4 px apart, with 4 px above them; nothing at all for no tags. Each
// pill is keyed "member-tag-" and its tag: a label of this widget, or a
// readable part of the row that paints it.
class TagChips : public QWidget {
    Q_OBJECT
public:
    explicit TagChips(QWidget *parent = nullptr);

    void setTags(const QStringList &tags);
    const QStringList &tags() const { return m_tags; }
    // Where each pill goes at that width (tests read the wrapping).
    QList<QRect> pillRects(int width) const { return layout(m_tags, width); }

    // The same for any tags, for rows that paint them (member lists): the
    // pills from (0, 0), the height they take, and painting them at a point.
    static QList<QRect> layout(const QStringList &tags, int width);
    static int heightFor(const QStringList &tags, int width);
    static void paint(QPainter *painter, QPoint at, const QStringList &tags, int width);
    // The pills painted at that point, as the row's readable parts.
    static QList<RowPart> parts(QPoint at, const QStringList &tags, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePills();

    QStringList m_tags;
    QList<QLabel *> m_pills;
};
