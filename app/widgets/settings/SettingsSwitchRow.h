#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QCheckBox;

// A row with a switch. With a change action, a tap on the switch or anywhere
// on the row asks for the negated value; without one it is disabled.
class SettingsSwitchRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QIcon icon;
        std::optional<QColor> iconColor;
        QString title;
        QString subtitle;
        bool value = false;
        std::function<void(bool)> onChanged;
    };

    explicit SettingsSwitchRow(const Options &options, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void toggle();

    bool m_value;
    std::function<void(bool)> m_onChanged;
    QCheckBox *m_switch = nullptr;
};
