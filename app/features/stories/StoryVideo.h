#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

class QWidget;

// A video as the stories screens play it: the composer's looping preview of
// a picked file and the viewer's story. Made through a replaceable factory,
// so tests put a video of their own in place of the platform player.
class StoryVideo : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<StoryVideo *(const QUrl &url, QWidget *parent)>;

    using QObject::QObject;

    // The picture as a widget (the composer's preview); owned by the parent
    // given to make().
    virtual QWidget *widget() const = 0;
    // The newest frame, for screens that paint it themselves (the viewer
    // draws its bands over it); null before the first.
    virtual QImage frame() const = 0;
    // Opens the source; raises when it cannot be played.
    virtual QCoro::Task<> initialise() = 0;
    // Milliseconds; 0 when unknown.
    virtual qint64 durationMs() const = 0;
    // Width over height; 0 while unknown.
    virtual double aspectRatio() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void restart() = 0;
    virtual void setLooping(bool looping) = 0;
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;

    // The platform player unless a test set another factory; an empty one
    // restores it.
    static StoryVideo *make(const QUrl &url, QWidget *parent);
    static void setFactory(Factory factory);

signals:
    void frameChanged();
};
