/*
 * Shows one option of a choice list and runs its action on a click or an activation key. The
 * selected state is read only while the row is built, so a new choice shows in newly built rows.
 * The text column, the key test and the focus frame come from static helpers of SettingsRow.
 */
#include "widgets/settings/SettingsChoiceRow.h"

#include "widgets/icons/Icons.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

SettingsChoiceRow::SettingsChoiceRow(const Options &options, QWidget *parent)
    : QWidget(parent), m_onTap(options.onTap)
{
    const AppColors &c = colors();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(SettingsRow::textColumn(options.title, options.subtitle, c.text, nullptr, this), 1);
    // An empty slot of the same width keeps titles lined up.
    auto *check = new QLabel(this);
    check->setObjectName(QStringLiteral("settings-choice-check"));
    check->setFixedSize(20, 20);
    // The colour arrives as an argument, so the check can be drawn again in another one; the pixel
    // ratio is fixed here.
    if (options.selected)
        ThemeRepolish::drawInTheme(check, c.accent, [ratio = devicePixelRatioF()](const QColor &now) {
            return Icons::pixmap(QStringLiteral("check"), 20, now, ratio);
        });
    layout->addWidget(check);
    // A row without an action keeps the default policy and stays out of the tab order.
    if (m_onTap)
        setFocusPolicy(Qt::StrongFocus);
}

void SettingsChoiceRow::keyPressEvent(QKeyEvent *event)
{
    if (!m_onTap || !SettingsRow::isActivationKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Copy first: the action may delete this row.
    if (auto tap = m_onTap)
        tap();
}

void SettingsChoiceRow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    SettingsRow::paintFocusFrame(this);
}

void SettingsChoiceRow::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Letting go outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (auto tap = m_onTap)
            tap();
    }
}
