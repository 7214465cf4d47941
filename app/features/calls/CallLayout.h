#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <optional>

class VideoView;

// Where the parts of a call screen go: the compact threshold, the fit of the
// peer's picture and the corners of the small self tile.
class CallLayout {
public:
    CallLayout() = delete;

    static constexpr int kCompactBelow = 240;
    static constexpr QSize kTile{110, 150};
    static constexpr int kTileMargin = 16;
    static constexpr int kTopBar = 56;
    static constexpr int kControls = 136;
    static constexpr int kControlsWithReactions = 200;

    enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

    // A window whose shorter side is under 240 shows only the main picture.
    static bool compact(const QSize &size);
    // Whether the peer's picture is fitted whole (true) or fills and is
    // cropped (false): a landscape picture in a portrait box, or the other
    // way about, is fitted; an override set by the user wins.
    static bool containPeer(const QSize &video, int rotation, const QSize &box, std::optional<bool> override);
    // The same for the picture a view shows now, taken as it stands upright.
    static bool containPeer(const VideoView &peer, const QSize &box, std::optional<bool> override);
    // The tile's top-left corner in a screen of `size`.
    static QPoint tileOrigin(Corner corner, const QSize &size, int topInset, int bottomInset,
                             bool reactionsOpen);
    // The corner a tile dropped at `position` (its top-left) snaps to.
    static Corner snapCorner(const QPoint &position, const QSize &size);
};
