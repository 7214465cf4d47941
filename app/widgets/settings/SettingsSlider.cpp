/*
 * Maps a range of real numbers onto a slider that counts whole steps from 0 to the number of
 * divisions. The constructor turns the starting value into the nearest step, and from then on
 * valueAt turns each new step back into a value for the label and the change callback.
 */
#include "widgets/settings/SettingsSlider.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

SettingsSlider::SettingsSlider(const Options &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    const AppColors &c = colors();
    // At least one division, since valueAt divides by it.
    m_options.divisions = std::max(1, m_options.divisions);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *line = new QHBoxLayout();
    auto *label = new QLabel(options.label, this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(c.text.name())));
    line->addWidget(label, 1);
    m_valueLabel = new QLabel(this);
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setObjectName(QStringLiteral("settings-slider-value"));
    m_valueLabel->setStyleSheet(AppTheme::scaled(
        QStringLiteral("color: %1; font-size: 15px; font-weight: 600;").arg(c.accent.name())));
    line->addWidget(m_valueLabel);
    layout->addLayout(line);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, m_options.divisions);
    const double span = m_options.maximum - m_options.minimum;
    // With 0 to 10 in 5 divisions, a value of 3 gives 1.5 and rounds to step 2. An empty or
    // reversed range takes step 0 and so avoids a division by zero.
    const int step =
        span > 0 ? qRound((m_options.value - m_options.minimum) / span * m_options.divisions) : 0;
    m_slider->setValue(std::clamp(step, 0, m_options.divisions));
    auto showValue = [this](double v) {
        m_valueLabel->setText(m_options.valueLabel ? m_options.valueLabel(v) : QString::number(v));
    };
    // Shows the exact value given, which may lie between steps. The connection comes after this
    // and setValue, so building the slider reports no change.
    showValue(m_options.value);
    connect(m_slider, &QSlider::valueChanged, this, [this, showValue](int s) {
        const double v = valueAt(s);
        showValue(v);
        if (auto changed = m_options.onChanged)
            changed(v);
    });
    layout->addWidget(m_slider);
}

double SettingsSlider::valueAt(int step) const
{
    return m_options.minimum + (m_options.maximum - m_options.minimum) * step / m_options.divisions;
}
