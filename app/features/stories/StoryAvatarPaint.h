#pragma once

#include "models/AvatarSpec.h"
#include "models/UpdatesModel.h"

#include <QtCore/QRectF>

class QPainter;

// A round avatar with its story ring, as the Updates tab and the viewer draw
// it: `box` holds the ring when there is one (the avatar is 8 pixels
// narrower), else the avatar alone. The photo comes from the image cache,
// which repaints its listeners when it arrives.
namespace StoryAvatarPaint {

void paint(QPainter *painter, const QRectF &box, const AvatarSpec &look, UpdatesModel::Ring ring);
// The circle of the avatar itself inside `box`.
QRectF face(const QRectF &box, UpdatesModel::Ring ring);

} // namespace StoryAvatarPaint
