#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QtCore/QObject>

// A signal that fires once: a download's cancel signal, a queue waiter's
// wake-up, or a gate that any of several events may open.
class OneShot : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFired() const { return m_fired; }
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        emit fired();
    }
    // Completes at once when it already fired.
    QCoro::Task<> wait()
    {
        if (!m_fired)
            co_await qCoro(this, &OneShot::fired);
    }

signals:
    void fired();

private:
    bool m_fired = false;
};
