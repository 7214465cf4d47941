#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

// The app's lifecycle state, derived from Qt's application state, the main
// window's visibility and the desktop's screen locker: a minimised window or
// one hidden to the tray is Hidden, a locked screen Paused, and a window that
// merely lost the focus to another one Inactive. Everything reads the state
// here; nothing reads Qt's application state directly.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { Resumed, Inactive, Hidden, Paused };
    Q_ENUM(State)

    static AppLifecycle &instance();

    State state() const { return m_state; }
    void setWindow(QWidget *window);

    // For tests: pins the state until clearOverride().
    void overrideState(State state);
    void clearOverride();

signals:
    void changed(AppLifecycle::State state);

private slots:
    void onScreenLocked(bool locked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppLifecycle();
    void update();
    State derive() const;

    QPointer<QWidget> m_window;
    State m_state = State::Resumed;
    bool m_overridden = false;
    bool m_screenLocked = false;
};
