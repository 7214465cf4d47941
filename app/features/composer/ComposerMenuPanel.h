#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class ComposerMenuRow;

// One raised panel of the composer's text menu: 220 px wide, its rows of
// 32 px and dividers between groups, 6 px above and below them, rounded and
// bordered, with its shadow painted in a margin around it. It fades in as it
// appears unless motion is reduced.
class ComposerMenuPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 220;
    // Room on every side for the shadow: the panel itself lies inside it.
    static constexpr int kShadow = 12;
    static constexpr int kPadding = 6;
    static constexpr qreal kRadius = 8;
    static constexpr int kDividerHeight = 9;
    static constexpr int kAppearMs = 200;

    ComposerMenuPanel(const QString &key, const QString &name, QWidget *parent);

    ComposerMenuRow *addRow(const QString &key, const QString &label, const QString &shortcut, bool usable,
                            bool opensPanel = false);
    void addDivider();
    const QList<ComposerMenuRow *> &rows() const { return m_rows; }
    // The panel without its shadow margin, in its own coordinates.
    QRect panelRect() const;
    // Shows it, fading in over the appearance time when animated.
    void appear(bool animated);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintShadow(QPainter &painter, const QRectF &panel) const;

    QList<ComposerMenuRow *> m_rows;
    QList<int> m_dividers;
    int m_bottom = kShadow + kPadding;
};
