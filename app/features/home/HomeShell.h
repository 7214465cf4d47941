#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class AppBar;
class QStackedLayout;

// The main screen of a signed-in account. While the account's user record
// still needs set-up (no username or no name) it shows profile set-up in
// place of its layout. This first version shows the account's name and the
// empty state of its chat list.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(QWidget *parent = nullptr);
    ~HomeShell() override;

    bool showingProfileSetup() const;

private:
    void refresh();

    QStackedLayout *m_stack = nullptr;
    QWidget *m_home = nullptr;
    QPointer<QWidget> m_setup;
    AppBar *m_bar = nullptr;
};
