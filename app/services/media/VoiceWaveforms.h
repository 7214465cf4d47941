#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <optional>

// The waveforms of own voice messages, kept on this device (at most 300,
// newest last) under the recording's file key, so the sender's own voice
// messages show their bars. Process-wide; views listen to changed().
class VoiceWaveforms : public QObject {
    Q_OBJECT
public:
    static constexpr int kBars = 48;
    static constexpr int kLimit = 300;

    static VoiceWaveforms &instance();

    // 48 bars from 0 to 31 of amplitude samples from 0 to 1.
    static QList<int> waveformBars(const QList<double> &samples);
    // "voice_…" of the file's last path component, without ".kse".
    static QString keyOf(const QString &path);

    // The stored bars, or none; the first call starts loading.
    std::optional<QList<int>> forPath(const std::optional<QString> &path);
    QCoro::Task<> remember(QString path, QList<int> bars);
    // Forgets what was loaded (tests).
    void reset();

signals:
    void changed();

private:
    VoiceWaveforms() = default;
    void load();

    std::optional<QList<QPair<QString, QList<int>>>> m_bars;
};
