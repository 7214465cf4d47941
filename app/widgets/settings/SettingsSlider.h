#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QSlider;

// A label line with the current value's text, over a slider cut into
// divisions.
class SettingsSlider : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label;
        double value = 0;
        double minimum = 0;
        double maximum = 1;
        int divisions = 1;
        std::function<QString(double)> valueLabel;
        std::function<void(double)> onChanged;
    };

    explicit SettingsSlider(const Options &options, QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    double valueAt(int step) const;

private:
    Options m_options;
    QSlider *m_slider = nullptr;
    QLabel *m_valueLabel = nullptr;
};
