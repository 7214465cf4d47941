#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>

#include <functional>
#include <optional>

class QSpacerItem;

// A row with a switch. The row is one check box to the keyboard and to
// assistive tools, named by its title and checked while the value is on.
// With a change action, a tap on the switch or anywhere on the row (or a
// tool's toggle) asks for the negated value; without one it is disabled.
class SettingsSwitchRow : public QCheckBox {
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The screen owns the value: a click asks for the change and leaves the
    // shown state to the screen.
    void nextCheckState() override;
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void askChange();

    bool m_value;
    std::function<void(bool)> m_onChanged;
    QSpacerItem *m_switch = nullptr;
};
