#include "widgets/settings/SettingsSwitchRow.h"

#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SwitchBox.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSpacerItem>

SettingsSwitchRow::SettingsSwitchRow(const Options &options, QWidget *parent)
    : QCheckBox(parent), m_value(options.value), m_onChanged(options.onChanged)
{
    const AppColors &c = colors();
    setAccessibleName(options.title);
    setChecked(m_value);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    if (!options.icon.isNull()) {
        layout->addWidget(SettingsRow::iconTile(options.icon, options.iconColor.value_or(c.accent), this));
        layout->addSpacing(16);
    }
    layout->addWidget(SettingsRow::textColumn(options.title, options.subtitle, c.text, nullptr, this), 1);
    // The switch is drawn in its place: a child control of its own would be
    // a second, unnamed one to assistive tools.
    m_switch = new QSpacerItem(SwitchBox::size().width(), SwitchBox::size().height(), QSizePolicy::Fixed,
                               QSizePolicy::Fixed);
    layout->addItem(m_switch);
    // A check box keeps its height fixed; this row grows with a line that
    // wraps, as the page narrows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setEnabled(static_cast<bool>(m_onChanged));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(m_onChanged ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, &SettingsSwitchRow::askChange);
    // An assistive tool's toggle sets the state directly, with no click:
    // the shown state goes back to the screen's value and the change is
    // asked for as a click would, once the tool's request is answered (the
    // change may rebuild the form and this row with it).
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on == m_value)
            return;
        {
            const QSignalBlocker quiet(this);
            setChecked(m_value);
        }
        QMetaObject::invokeMethod(this, &SettingsSwitchRow::askChange, Qt::QueuedConnection);
    });
}

QSize SettingsSwitchRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize SettingsSwitchRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void SettingsSwitchRow::nextCheckState()
{
}

bool SettingsSwitchRow::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void SettingsSwitchRow::keyPressEvent(QKeyEvent *event)
{
    // Space is the check box's own; Enter and Return act the same.
    if (SettingsRow::isActivationKey(event) && event->key() != Qt::Key_Space)
        click();
    else
        QCheckBox::keyPressEvent(event);
}

void SettingsSwitchRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SwitchBox::paint(painter, m_switch->geometry(), m_value, isEnabled());
    painter.end();
    SettingsRow::paintFocusFrame(this);
}

void SettingsSwitchRow::askChange()
{
    if (auto changed = m_onChanged)
        changed(!m_value);
}
