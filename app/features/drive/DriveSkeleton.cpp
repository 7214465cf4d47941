/*
 * Draws fixed placeholder rows while content loads and announces itself to screen readers when
 * shown. The geometry comes from static functions of row and width, so painting keeps no state and
 * each row looks the same on every repaint.
 */
#include "features/drive/DriveSkeleton.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>

namespace {

constexpr int kSide = 16;
constexpr int kBlock = 36;
constexpr int kGap = 12;
constexpr int kBar = 12;

QColor overBackground(const QColor &over, double opacity, const QColor &under)
{
    // Mixes to an opaque colour: 0 over 255 at 0.12 gives 224.
    auto channel = [opacity](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                  channel(over.blue(), under.blue()));
}

} // namespace

DriveSkeleton::DriveSkeleton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("drive-skeleton"));
    setAccessibleName(QStringLiteral("Loading files"));
    // The height hint is ignored, so a short pane can cut off the lower rows instead of being
    // forced to 504 px.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
}

double DriveSkeleton::barFraction(int row)
{
    // Rows 0, 1 and 2 give 0.30, 0.67 and 0.59; the remainder keeps the result between 0.30 and
    // 0.74.
    return double((37 * row) % 45) / 100.0 + 0.3;
}

QRectF DriveSkeleton::blockRect(int row)
{
    return {double(kSide), row * kRowHeight + (kRowHeight - kBlock) / 2.0, double(kBlock), double(kBlock)};
}

QRectF DriveSkeleton::barRect(int row, int width)
{
    const double left = kSide + kBlock + kGap;
    // At width 320 the bar starts at 64 and has 240 to fill, so row 0's is 72 wide. A narrower
    // widget stops at zero.
    const double room = std::max(0.0, width - kSide - left);
    return {left, row * kRowHeight + (kRowHeight - kBar) / 2.0, room * barFraction(row), double(kBar)};
}

QSize DriveSkeleton::sizeHint() const
{
    return {320, kRows * kRowHeight};
}

void DriveSkeleton::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(overBackground(c.textMuted, 0.12, c.background));
    for (int row = 0; row < kRows; ++row) {
        painter.drawRoundedRect(blockRect(row), 6, 6);
        painter.drawRoundedRect(barRect(row, width()), 6, 6);
    }
}

void DriveSkeleton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A live region: screen readers announce it without moving focus.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
