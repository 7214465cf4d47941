/*
 * Shows storage usage in one of three forms chosen once, in the constructor: a failure line with a
 * retry button, a painted placeholder, or a figure over a bar. No later call switches the form, so
 * a new state needs a new widget. The flags set there steer the handlers below: the mouse and key
 * handlers emit tapped only for the figure form, and painting adds just the placeholder blocks or
 * the focus ring.
 */
#include "features/drive/UsageMeter.h"

#include "features/drive/UsageBar.h"
#include "features/drive/UsageTapAccessible.h"
#include "services/drive/DriveUsage.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

UsageMeter::UsageMeter(const std::optional<StorageUsage> &usage, const std::optional<QString> &error,
                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"usage-meter"_s);
    const AppColors &c = colors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    // Usage wins when both arguments are set; with neither set, the meter counts as loading.
    if (!usage && error) {
        auto *line = new QLabel(u"Couldn't load usage."_s, this);
        line->setObjectName(u"usage-figure"_s);
        line->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 13px;"_s.arg(c.textMuted.name())));
        column->addWidget(line);
        auto *retry = new QPushButton(u"Retry"_s, this);
        retry->setObjectName(u"usage-retry"_s);
        retry->setFlat(true);
        retry->setStyleSheet(u"color: %1; text-align: left; padding: 2px 0;"_s.arg(c.accent.name()));
        connect(retry, &QPushButton::clicked, this, &UsageMeter::retryRequested);
        column->addWidget(retry, 0, Qt::AlignLeft);
        return;
    }
    if (!usage) {
        // Painted: a 96 × 12 block over a 6 px bar.
        m_placeholder = true;
        // 8 above, a 12 block, a gap of 6, a 6 bar and 8 below make 40. This form has no child
        // widgets to give it height, and paintEvent repeats the numbers: its bar starts at 8 + 12
        // + 6 = 26.
        setMinimumHeight(8 + 12 + 6 + 6 + 8);
        setAccessibleName(u"Loading usage"_s);
        return;
    }
    m_tappable = true;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const UsageLevel level = usage->level();
    const bool alarm = level == UsageLevel::Full || level == UsageLevel::Over;
    auto *figure = new QLabel(DriveUsage::meterFigure(*usage), this);
    figure->setObjectName(u"usage-figure"_s);
    figure->setStyleSheet(
        AppTheme::scaled(u"color: %1; font-size: 13px;"_s.arg((alarm ? c.danger : c.text).name())));
    column->addWidget(figure);
    column->addWidget(new UsageBar(*usage, false, this));
    setAccessibleName(figure->text());
    // Comes after m_tappable is set, because the accessibility factory asks tappable() before it
    // makes a button.
    UsageTapAccessible::adopt(this);
}

void UsageMeter::paintEvent(QPaintEvent *)
{
    if (!m_placeholder && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_placeholder) {
        QColor grey = colors().textMuted;
        grey.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(grey);
        painter.drawRoundedRect(QRectF(12, 8, 96, 12), 4, 4);
        painter.drawRoundedRect(QRectF(12, 26, width() - 24, 6), 3, 3);
        return;
    }
    painter.setPen(QPen(colors().accent, 1.5));
    // The inset of 1 keeps the 1.5 wide pen, which reaches 0.75 past its path, inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void UsageMeter::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the meter cancels the tap.
    if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void UsageMeter::keyPressEvent(QKeyEvent *event)
{
    if (m_tappable &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}
