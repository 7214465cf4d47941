#pragma once

#include <QtWidgets/QWidget>

// One row of the composer's text menu: its label and either its shortcut
// text (a label only: the field binds the keys) or, for the row that opens
// the formatting panel, a chevron. It paints itself and never takes the
// keyboard focus: the menu keeps the current row and moves it by keys. A
// row that cannot be used still answers the pointer (so hovering it closes
// the formatting panel), it just does nothing when pressed.
class ComposerMenuRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    ComposerMenuRow(const QString &key, const QString &label, const QString &shortcut, bool opensPanel,
                    bool usable, QWidget *parent);

    QString label() const { return m_label; }
    QString shortcut() const { return m_shortcut; }
    bool opensPanel() const { return m_opensPanel; }
    bool isUsable() const { return m_usable; }
    // The row the keyboard or the pointer is on.
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    // The formatting row while its panel is shown.
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    // What a click does, for the assistive tools.
    void press() { emit pressed(); }

signals:
    void hovered();
    void left();
    // A click, or the assistive tools' press.
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    QString m_shortcut;
    bool m_opensPanel;
    bool m_usable;
    bool m_current = false;
    bool m_open = false;
};
