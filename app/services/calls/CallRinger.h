#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <chrono>

class LoopingSound;

// A looping call sound: the ringtone of an incoming call (one per chat
// store, foreground only) or the ringback a caller hears (one per call).
// Every ringing stops by itself after a cap of 60 seconds. A sound that
// cannot play is silent; nothing reaches the caller.
class CallRinger : public QObject {
    Q_OBJECT
public:
    static constexpr auto kRingtone = "sounds/ringtone.wav";
    static constexpr auto kRingback = "sounds/ringback.wav";

    explicit CallRinger(const QString &asset, bool foregroundOnly = false, QObject *parent = nullptr);
    ~CallRinger() override;

    static CallRinger *ringtone(QObject *parent = nullptr);
    static CallRinger *ringback(QObject *parent = nullptr);

    // The player's set-up; always completes.
    QCoro::Task<> ready();
    QCoro::Task<> start();
    QCoro::Task<> stop();
    QCoro::Task<> dispose();

    bool ringing() const { return m_ringing; }
    bool disposed() const { return m_disposed; }
    // Whether the sound itself plays (false while the set-up runs or it failed).
    bool playing() const;
    QString asset() const { return m_asset; }
    void setCap(std::chrono::milliseconds cap) { m_capTimer.setInterval(cap); }

private:
    void stopNow();

    QString m_asset;
    bool m_foregroundOnly;
    LoopingSound *m_player = nullptr;
    bool m_ringing = false;
    bool m_disposed = false;
    QTimer m_capTimer;
};
