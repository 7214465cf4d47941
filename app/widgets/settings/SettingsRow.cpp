/*
 * Lays out one settings line from its options and handles its clicks, keys and ink. The
 * constructor places the parts from left to right: icon or leading widget, text column, spinner or
 * value, check, badge, chevron. Whether m_onTap is set decides if the row is tappable; without it
 * there is no chevron, hand cursor, focus or ink. Mouse and hover events only ask for a repaint,
 * and inkStrength works out the wash from the current state while painting. The static helpers
 * also serve rows of other classes.
 */
#include "widgets/settings/SettingsRow.h"

#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace {

// HexArgb carries the colour's alpha into the sheet; the plain name() would drop it.
QString css(const QColor &color, int px)
{
    return AppTheme::scaled(
        QStringLiteral("color: %1; font-size: %2px;").arg(color.name(QColor::HexArgb)).arg(px));
}

QWidget *spinner(QWidget *parent)
{
    auto *spinner = ProgressIndicator::spinner(14, parent);
    spinner->setObjectName(QStringLiteral("settings-row-spinner"));
    spinner->setColor(colors().textMuted);
    return spinner;
}

// The ink of a tappable row: a light wash of the text colour under the
// pointer, a stronger one while pressed.
constexpr qreal kHoverInk = 0.05;
constexpr qreal kPressInk = 0.12;

} // namespace

QPixmap SettingsRow::tilePixmap(const QIcon &icon, const QColor &color)
{
    QPixmap tile(30, 30);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0, 0, 30, 30), 8, 8);
    QPixmap glyph = icon.pixmap(18, 18);
    QPainter tint(&glyph);
    // SourceIn keeps the glyph's alpha and replaces its colour, so an icon of whatever colour
    // becomes a white shape.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(glyph.rect(), Qt::white);
    // Both painters are ended by hand, because the pixmap each one paints on is used while the
    // painter object still exists.
    tint.end();
    // The offset 6 is (30 - 18) / 2, which centres the glyph in the tile.
    painter.drawPixmap(6, 6, glyph);
    painter.end();
    return tile;
}

QWidget *SettingsRow::iconTile(const QIcon &icon, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("settings-icon"));
    // The icon is captured by value, so the tile can be drawn again after the caller's icon is
    // gone.
    ThemeRepolish::drawInTheme(label, color, [icon](const QColor &now) { return tilePixmap(icon, now); });
    label->setFixedSize(30, 30);
    return label;
}

// The column belongs to parent and takes over extra, when given, as its last line. An empty
// subtitle adds no label, so the title then stands alone.
QWidget *SettingsRow::textColumn(const QString &title, const QString &subtitle, const QColor &titleColor,
                                 QWidget *extra, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // A long title ends in "…" at the row's width; readers and the tooltip get it whole.
    auto *titleLabel = new ElidedLabel(title, Qt::ElideRight, column);
    titleLabel->setToolTip(title);
    titleLabel->setObjectName(QStringLiteral("settings-row-title"));
    titleLabel->setStyleSheet(css(titleColor, 15));
    layout->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle, column);
        // QLabel would otherwise detect rich text by itself; this way tags in a subtitle show as
        // typed.
        sub->setTextFormat(Qt::PlainText);
        sub->setObjectName(QStringLiteral("settings-row-subtitle"));
        sub->setWordWrap(true);
        sub->setStyleSheet(css(colors().textMuted, 13));
        layout->addWidget(sub);
    }
    if (extra) {
        extra->setParent(column);
        layout->addWidget(extra);
    }
    return column;
}

SettingsRow::SettingsRow(const Options &options, QWidget *parent) : QWidget(parent), m_onTap(options.onTap)
{
    const AppColors &c = colors();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    // An icon takes precedence: a leading widget is placed only when the icon is null.
    if (!options.icon.isNull()) {
        layout->addWidget(iconTile(options.icon, options.iconColor.value_or(c.accent), this));
        layout->addSpacing(16);
    } else if (options.leading) {
        options.leading->setParent(this);
        layout->addWidget(options.leading);
        layout->addSpacing(16);
    }
    // The stretch of 1 gives the text column the spare width and so pushes the parts after it to
    // the right edge.
    layout->addWidget(textColumn(options.title, options.subtitle, options.destructive ? c.danger : c.text,
                                 options.extra, this),
                      1);
    // While busy, the spinner stands in for the value.
    if (options.busy) {
        layout->addWidget(spinner(this));
    } else if (!options.value.isEmpty()) {
        auto *value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(QStringLiteral("settings-row-value"));
        value->setMaximumWidth(160);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(css(c.textMuted, 15));
        // Cut in the font the sheet gives, not the default one the label
        // starts with, or the cut text still runs past its width.
        value->ensurePolished();
        value->setText(value->fontMetrics().elidedText(options.value, Qt::ElideRight, 160));
        // Screen readers get the whole value, not the cut one.
        value->setAccessibleName(options.value);
        layout->addWidget(value);
    }
    if (options.checked) {
        auto *check = new QLabel(this);
        check->setObjectName(QStringLiteral("settings-row-check"));
        ThemeRepolish::drawInTheme(check, c.accent, [ratio = devicePixelRatioF()](const QColor &now) {
            return Icons::pixmap(QStringLiteral("check"), 22, now, ratio);
        });
        layout->addWidget(check);
    }
    // A count of zero or less shows no badge.
    if (options.badgeCount > 0) {
        layout->addSpacing(8);
        auto *badge = new QLabel(QString::number(options.badgeCount), this);
        badge->setTextFormat(Qt::PlainText);
        badge->setObjectName(QStringLiteral("settings-row-badge"));
        badge->setAlignment(Qt::AlignCenter);
        // The radius of 9 is half the minimum height of 18, which rounds the ends into a pill.
        badge->setStyleSheet(AppTheme::scaled(
            QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 0 6px;"
                           " font-size: 12px; min-height: 18px;")
                .arg(c.accent.name())));
        layout->addWidget(badge);
    }
    if (m_onTap && options.chevron) {
        layout->addSpacing(4);
        auto *chevron = new QLabel(this);
        chevron->setObjectName(QStringLiteral("settings-row-chevron"));
        ThemeRepolish::drawInTheme(chevron, c.textMuted, [ratio = devicePixelRatioF()](const QColor &now) {
            return Icons::pixmap(QStringLiteral("chevron-right"), 20, now, ratio);
        });
        chevron->setFixedSize(20, 20);
        layout->addWidget(chevron);
    }
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt send HoverEnter and HoverLeave, on which event() repaints; without it the hover
        // wash could appear or linger late.
        setAttribute(Qt::WA_Hover);
    }
}

// A press outranks hovering and lasts until the button is released, even when the pointer has left
// the row meanwhile.
qreal SettingsRow::inkStrength() const
{
    if (!m_onTap)
        return 0;
    if (m_pressed)
        return kPressInk;
    return underMouse() ? kHoverInk : 0;
}

// The modifiers must be exactly none, so Ctrl+Return, for example, does not activate a row.
bool SettingsRow::isActivationKey(const QKeyEvent *event)
{
    return event->modifiers() == Qt::NoModifier &&
           (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

void SettingsRow::paintFocusFrame(QWidget *row)
{
    if (!row->hasFocus())
        return;
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors().accent, 2));
    painter.setBrush(Qt::NoBrush);
    // Moving the edges in by 1, half the pen width of 2, keeps the whole stroke inside the widget,
    // where it is not clipped.
    painter.drawRoundedRect(QRectF(row->rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void SettingsRow::keyPressEvent(QKeyEvent *event)
{
    if (!m_onTap || !isActivationKey(event)) {
        // The base class ignores the key, which lets the parent widget handle it.
        QWidget::keyPressEvent(event);
        return;
    }
    // Copy first: the action may delete this row.
    if (auto tap = m_onTap)
        tap();
}

void SettingsRow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // A widget's children are painted after it, so the wash and the focus frame lie beneath the
    // labels. The strength serves as alpha: 0.05 tints the row by 5 percent of the text colour.
    if (const qreal ink = inkStrength(); ink > 0) {
        QColor wash = colors().text;
        wash.setAlphaF(float(ink));
        QPainter(this).fillRect(rect(), wash);
    }
    paintFocusFrame(this);
}

bool SettingsRow::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QWidget::event(event);
}

void SettingsRow::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Without an action the flag stays false, so a plain row does not repaint on a press.
    if (m_onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Reads and clears the flag in one step, so the wash also goes when the release is outside the
    // row. This comes before the tap, after which the row may no longer exist.
    if (event->button() == Qt::LeftButton && std::exchange(m_pressed, false))
        update();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Copy first: the action may delete this row.
        if (auto tap = m_onTap)
            tap();
    }
}
