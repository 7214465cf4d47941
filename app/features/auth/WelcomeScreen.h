#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class PagerDots;
class QLabel;
class QTimer;
class WelcomePager;

// What a person sees while no account is signed in: four introduction pages
// that turn by themselves every 5 seconds until the pager is touched (then by
// hand only), and the "Start Messaging" button that opens the sign-in screen.
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget *parent = nullptr);

    // The sign-in screen "Start Messaging" pushes; without one the button is
    // disabled.
    static void setLoginPageFactory(std::function<QWidget *()> factory);
    static const std::function<QWidget *()> &loginPageFactory();

    int pageIndex() const;
    bool autoAdvancing() const;
    // Slides to the next page, after the last back to the first.
    void advance();
    void stopAutoAdvance();

private:
    WelcomePager *m_pager = nullptr;
    PagerDots *m_dots = nullptr;
    QTimer *m_timer = nullptr;
};
