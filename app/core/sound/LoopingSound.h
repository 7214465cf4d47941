#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <memory>

class SoundEffect;

// One sound file played in a loop until stopped (a WAV through the
// media engine). Failures are silent: a missing file or a busy device
// just plays nothing.
class LoopingSound : public QObject {
    Q_OBJECT
public:
    explicit LoopingSound(const QUrl &source, QObject *parent = nullptr);
    ~LoopingSound() override;

    void play();
    void stop();
    bool playing() const;

private:
    QUrl m_source;
    std::unique_ptr<SoundEffect> m_player;
};
