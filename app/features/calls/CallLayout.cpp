/*
 * Works out call-screen geometry from the sizes passed in and keeps no state between calls. The
 * containPeer that takes a view reads its frame size and rotation and defers to the one that takes
 * sizes, while tileOrigin turns a corner into a position and snapCorner goes the other way.
 */
#include "features/calls/CallLayout.h"

#include "features/calls/VideoView.h"

#include <algorithm>

bool CallLayout::compact(const QSize &size)
{
    return std::min(size.width(), size.height()) < kCompactBelow;
}

bool CallLayout::containPeer(const QSize &video, int rotation, const QSize &box, std::optional<bool> override)
{
    if (override)
        return *override;
    // Without a picture or a box the answer is fill, which also avoids dividing by zero below.
    if (video.width() <= 0 || video.height() <= 0 || box.isEmpty())
        return false;
    const bool turned = rotation == 90 || rotation == 270;
    // A quarter turn swaps the sides: 640x480 at 90 gives 480 / 640 = 0.75, a portrait.
    const double aspect =
        turned ? double(video.height()) / video.width() : double(video.width()) / video.height();
    const bool landscapeVideo = aspect > 1;
    const bool landscapeBox = box.width() > box.height();
    return landscapeVideo != landscapeBox;
}

bool CallLayout::containPeer(const VideoView &peer, const QSize &box, std::optional<bool> override)
{
    return containPeer(peer.frameSize(), peer.frameRotation(), box, override);
}

QPoint CallLayout::tileOrigin(Corner corner, const QSize &size, int topInset, int bottomInset,
                              bool reactionsOpen)
{
    const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
    const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
    const int x = right ? size.width() - kTile.width() - kTileMargin : kTileMargin;
    const int below = reactionsOpen ? kControlsWithReactions : kControls;
    // In 400x700 without insets, bottom right gives (274, 414), or (274, 350) with the reactions
    // open.
    const int y =
        bottom ? size.height() - kTile.height() - bottomInset - below : topInset + kTileMargin + kTopBar;
    return {x, y};
}

CallLayout::Corner CallLayout::snapCorner(const QPoint &position, const QSize &size)
{
    const QPoint centre = position + QPoint(kTile.width() / 2, kTile.height() / 2);
    const bool right = centre.x() >= size.width() / 2.0;
    const bool bottom = centre.y() >= size.height() / 2.0;
    if (bottom)
        return right ? Corner::BottomRight : Corner::BottomLeft;
    return right ? Corner::TopRight : Corner::TopLeft;
}
