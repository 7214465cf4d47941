#pragma once

#include "services/media/BubbleMediaLoops.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class LimitedGif;
class QPainter;
class QRectF;
class QWidget;

// One animated picture of the image cache as views draw it: its frames are
// read one at a time off the UI thread at the size of its still picture, and
// each new frame repaints the places it was drawn in since the last one. It
// plays while its views allow motion and more than half of it shows in one
// of its places, pauses when its views stop drawing it or the window is
// hidden, and is let go by the cache's sweep once it has not been drawn for
// a while. Paused, it holds no reader (and so not the picture's bytes).
class CachedAnimation : public QObject, public BubbleMediaLoops::Painted {
    Q_OBJECT
public:
    // The picture's bytes, read when the animation is made.
    using Bytes = std::function<QCoro::Task<QByteArray>()>;

    CachedAnimation(Bytes bytes, QSize pixels);
    ~CachedAnimation() override;

    // It was drawn in `box` by `painter` with motion allowed or not; gives the
    // frame to draw, null while none was read or while it stands still.
    QImage drawn(const QPainter *painter, const QRectF &box, bool animate);
    bool isPlaying() const;

    void unseen() override;
    void repaintAsked() override;
    void swept() override;

private:
    void repaintTargets();

    std::unique_ptr<LimitedGif> m_gif;
    // The widgets it was drawn on, and where in them since the last frame:
    // a frame repaints those places; a widget that scrolled its pixels
    // instead of drawing it again is repainted whole.
    QList<QPointer<QWidget>> m_targets;
    QList<QPair<QPointer<QWidget>, QRect>> m_places;
};
