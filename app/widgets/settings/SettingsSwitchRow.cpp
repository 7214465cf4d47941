#include "widgets/settings/SettingsSwitchRow.h"

#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SwitchBox.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>

SettingsSwitchRow::SettingsSwitchRow(const Options &options, QWidget *parent)
    : QWidget(parent), m_value(options.value), m_onChanged(options.onChanged)
{
    const AppColors &c = colors();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    if (!options.icon.isNull()) {
        layout->addWidget(SettingsRow::iconTile(options.icon, options.iconColor.value_or(c.accent), this));
        layout->addSpacing(16);
    }
    layout->addWidget(SettingsRow::textColumn(options.title, options.subtitle, c.text, nullptr, this), 1);
    m_switch = new SwitchBox(this);
    m_switch->setObjectName(QStringLiteral("settings-switch"));
    m_switch->setChecked(m_value);
    m_switch->setEnabled(static_cast<bool>(m_onChanged));
    // The switch shows the value the screen owns; a click asks for the change
    // instead of flipping the box itself.
    m_switch->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_switch->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_switch);
    if (m_onChanged)
        setFocusPolicy(Qt::StrongFocus);
}

void SettingsSwitchRow::keyPressEvent(QKeyEvent *event)
{
    if (SettingsRow::isActivationKey(event))
        toggle();
    else
        QWidget::keyPressEvent(event);
}

void SettingsSwitchRow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    SettingsRow::paintFocusFrame(this);
}

void SettingsSwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

void SettingsSwitchRow::toggle()
{
    if (auto changed = m_onChanged)
        changed(!m_value);
}
