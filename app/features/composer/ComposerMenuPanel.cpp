/*
 * Stacks menu rows and dividers from top to bottom in a fixed-width widget and paints the raised
 * panel behind them. One running position, m_bottom, ties the parts together: adding a row or a
 * divider places it there, moves the position down and fixes the widget's height again. Painting
 * needs only the widget's size and the stored divider positions, because the rows are child
 * widgets that draw themselves on top.
 */
#include "features/composer/ComposerMenuPanel.h"

#include "features/composer/ComposerMenuRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>

namespace ComposerMenuPanelLocal {

// The darkest layer of the shadow; the layers fade out towards its edge.
constexpr qreal kShadowOpacity = 0.05;
constexpr int kShadowDrop = 3;

} // namespace ComposerMenuPanelLocal

ComposerMenuPanel::ComposerMenuPanel(const QString &key, const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(key);
    setAccessibleName(name);
    setFocusPolicy(Qt::NoFocus);
    // m_bottom starts at 12 + 6 = 18, so an empty panel is 244 px wide and 18 + 6 + 12 = 36 px
    // high.
    setFixedSize(kWidth + 2 * kShadow, m_bottom + kPadding + kShadow);
}

// Add rows before the panel is shown: Qt keeps a child created under a visible parent hidden until
// it is shown itself.
ComposerMenuRow *ComposerMenuPanel::addRow(const QString &key, const QString &label, const QString &shortcut,
                                           bool usable, bool opensPanel)
{
    // The row's constructor takes opensPanel before usable, the reverse of this method, and two
    // swapped bools would still compile.
    auto *row = new ComposerMenuRow(key, label, shortcut, opensPanel, usable, this);
    // One pixel in from each side, so a highlight leaves the border whole.
    row->setGeometry(kShadow + 1, m_bottom, kWidth - 2, ComposerMenuRow::kHeight);
    m_rows.append(row);
    m_bottom += ComposerMenuRow::kHeight;
    setFixedHeight(m_bottom + kPadding + kShadow);
    return row;
}

void ComposerMenuPanel::addDivider()
{
    // 9 / 2 gives 4, so the one-pixel line has 4 px of the gap above it and 4 below.
    m_dividers.append(m_bottom + kDividerHeight / 2);
    m_bottom += kDividerHeight;
    setFixedHeight(m_bottom + kPadding + kShadow);
}

QRect ComposerMenuPanel::panelRect() const
{
    return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

void ComposerMenuPanel::appear(bool animated)
{
    show();
    if (!animated)
        return;
    auto *fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kAppearMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // With the effect as context, the connection ends when the effect is deleted, so the lambda
    // never touches a dead one.
    connect(animation, &QVariantAnimation::valueChanged, fade,
            [fade](const QVariant &value) { fade->setOpacity(value.toReal()); });
    // Once in, the panel paints without the effect's extra pass.
    connect(animation, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ComposerMenuPanel::paintShadow(QPainter &painter, const QRectF &panel) const
{
    using namespace ComposerMenuPanelLocal;
    // The theme's darkest colour, whichever of the two that is.
    const AppColors &c = colors();
    QColor shade = c.text.lightnessF() < c.background.lightnessF() ? c.text : c.background;
    painter.setPen(Qt::NoPen);
    for (int spread = 1; spread <= kShadow; ++spread) {
        // From the innermost layer to the outermost this runs from 12/13 to 1/13, and its square
        // takes the opacity from about 0.043 to 0.0003. The layers overlap, so the shade adds up
        // towards the panel.
        const qreal fall = 1.0 - qreal(spread) / (kShadow + 1);
        shade.setAlphaF(float(kShadowOpacity * fall * fall));
        painter.setBrush(shade);
        const QRectF layer =
            panel.adjusted(-spread, -spread + kShadowDrop, spread, spread).intersected(QRectF(rect()));
        painter.drawRoundedRect(layer, kRadius + spread, kRadius + spread);
    }
}

void ComposerMenuPanel::paintEvent(QPaintEvent *)
{
    using namespace ComposerMenuPanelLocal;
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the 1 px border on whole pixels; on the bare edge antialiasing would
    // smear it over two.
    const QRectF panel = QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintShadow(painter, panel);
    painter.setPen(QPen(c.divider, 1));
    painter.setBrush(c.surface);
    painter.drawRoundedRect(panel, kRadius, kRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.divider);
    for (const int y : std::as_const(m_dividers))
        painter.drawRect(QRect(kShadow + 1, y, kWidth - 2, 1));
}
