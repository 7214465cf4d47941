#pragma once

#include <QtWidgets/QWidget>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A screen of the home area: a 52-high bar with a back button, the title and
// actions at the end, over the screen's body. Back closes the screen the way
// popup routing opened it (a page pops, the first page of a popup closes it).
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Replaces the body (the old one is deleted).
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }
    void addAction(QWidget *action);
    // Puts a widget at the start of the bar, after the back button.
    void addLeading(QWidget *widget);
    // Puts a widget of its own where the title stands (an avatar and two lines).
    void setTitleWidget(QWidget *widget);
    void setBackVisible(bool visible);
    QToolButton *backButton() const { return m_back; }

    // A flat icon button in the bar's style, named for tests and screen readers.
    static QToolButton *iconButton(const QString &icon, const QString &label, const QString &objectName,
                                   QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_bar = nullptr;
    QHBoxLayout *m_barLayout = nullptr;
    QToolButton *m_back = nullptr;
    ElidedLabel *m_title = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
};

// The page of a screen that a later part of the app fills: its title and an
// empty body.
class PlaceholderScreen : public HomePage {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const QString &title, QWidget *parent = nullptr);
};

// A widget made after its window was built comes last in the window's focus
// chain; this moves its controls (in their order) to follow `after`, where
// Tab reaches them as if it had been made with its neighbours.
void moveIntoFocusChainAfter(QWidget *widget, QWidget *after);

// The page of one secret chat, opened from its rows, a profile and the
// conversation pane.
QWidget *secretChatPage(const QString &secretChatId);
