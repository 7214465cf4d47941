#pragma once

#include "records/Media.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>

class BubbleMedia;
class EmojiAnimation;
class LimitedGif;
class QPainter;
class QThreadPool;

// The frame animations the thread's rows draw: GIF images and animated
// emoji. Each is made when its row first paints and kept in the sweep of the
// GIF video loops, which tells it when its row is no longer painted; every
// paint tells it how much of its box the view shows. Frames are read on the
// media store's decoder threads.
class BubbleAnimations {
public:
    BubbleAnimations(BubbleMedia *media, QThreadPool *decoders);

    // The part of a box (in the painter's coordinates) inside the painted
    // device, 0..1.
    static double visibleFraction(const QPainter *painter, const QRectF &box);

    // The player of a GIF image whose file is on this device, painted in
    // the box; autoplay follows the device settings of every paint.
    LimitedGif *gifImage(const Media &media, const QPainter *painter, const QRectF &box);
    // A tap on a GIF image shown: plays or pauses it. Answers whether one was there.
    bool toggleGif(const QString &mediaId);
    LimitedGif *heldGif(const QString &mediaId) const;

    // The frame of an emoji painted in a square box under the key of its
    // place (a row and a position), or a null image while its glyph shows.
    // Animates with that many loops unless motion is reduced.
    QImage emojiFrame(const QString &key, const QString &emoji, int loops, bool once, const QPainter *painter,
                      const QRectF &box);
    EmojiAnimation *heldEmoji(const QString &key) const;

    // The bursts a reaction chip has taken: a fresh mark of a reaction that
    // just arrived counts one more. The chip's emoji plays one round for
    // each new burst, under the key that names it.
    int takeBursts(const QString &messageId, const QString &emoji);
    static QString chipKey(const QString &messageId, const QString &emoji, int burst);

private:
    bool reducedMotion() const;

    QPointer<BubbleMedia> m_media;
    QThreadPool *m_decoders;
    QHash<QString, int> m_bursts; // message id and emoji → bursts taken
};
