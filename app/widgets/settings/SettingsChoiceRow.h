#pragma once

#include <QtWidgets/QWidget>

#include <functional>

// One option of a list of exclusive choices, with a check mark when selected.
class SettingsChoiceRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString subtitle;
        bool selected = false;
        std::function<void()> onTap;
    };

    explicit SettingsChoiceRow(const Options &options, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onTap;
};
