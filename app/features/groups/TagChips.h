#pragma once

#include <QtWidgets/QWidget>

class QPainter;

// A member's tags as small rounded pills in their order, wrapping to further
// lines, 4 px apart, with 4 px above them; nothing at all for no tags.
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

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_tags;
};
