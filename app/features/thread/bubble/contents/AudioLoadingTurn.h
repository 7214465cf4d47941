#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

class BubbleMedia;

// Turns the spinner of the audio whose file is on its way: while the
// playback loads, each tick asks for the next frame of the play button the
// rows drew under the media's key, so only that button paints again.
class AudioLoadingTurn : public QObject {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 40;

    explicit AudioLoadingTurn(BubbleMedia *media, QObject *parent = nullptr);

    // The key a loading button is noted under when painted.
    static QString keyOf(const QString &mediaId);

private:
    void follow();

    QPointer<BubbleMedia> m_media;
    QTimer m_turn;
};
