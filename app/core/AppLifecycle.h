#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

// The app's lifecycle state, derived from Qt's application state and the main
// window's visibility (hidden to the tray counts as hidden). Everything reads
// the state here; nothing reads Qt's application state directly.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppLifecycle();
    void update();
    State derive() const;

    QPointer<QWidget> m_window;
    State m_state = State::Resumed;
    bool m_overridden = false;
};
