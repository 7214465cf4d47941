#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class AppBar;
class EmptyStateView;
class QLabel;
class QStackedLayout;

// The main screen of a signed-in account. While the account's user record
// still needs set-up (no username or no name) it shows profile set-up in
// place of its layout. This first version shows the account's name and how
// many chats the store holds (the empty state while it holds none).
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
    EmptyStateView *m_empty = nullptr;
    QLabel *m_count = nullptr;
};
