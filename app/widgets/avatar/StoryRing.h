#pragma once

#include <QtCore/QRectF>
#include <QtGui/QConicalGradient>

class QPainter;

// The ring around an avatar that has stories: 2 pixels wide, 2 pixels away
// from the avatar, so the whole is 8 pixels wider than the avatar inside it.
// A sweep of violet, pink and orange while a story is unseen; flat grey once
// all are viewed (or for the user's own).
namespace StoryRing {

constexpr qreal kInset = 4;

// The unseen ring's sweep about a centre (also the fill of a quote's
// thumbnail while its story loads).
QConicalGradient unseenSweep(const QPointF &centre);
// Paints the ring filling `box`; the avatar goes in avatarBox(box).
void paint(QPainter *painter, const QRectF &box, bool seen);
QRectF avatarBox(const QRectF &box);

} // namespace StoryRing
