#pragma once

#include "services/stories/StoryQuotes.h"

#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;

// The story a reply answers, as the bubble shows it above the reply: a title
// naming the author, a one-line preview and a 36-pixel thumbnail.
namespace StoryQuotePaint {

constexpr qreal kThumb = 36;

// "Status" while the story loads or is gone, else "Status · " and the author.
QString title(const StoryQuotes::Quote &quote);
// "Loading…", "No longer available", or the story's own preview.
QString line(const StoryQuotes::Quote &quote);
// A photo's or video's caption, else "Photo" or "Video"; a text story's body.
QString preview(const Story &story);
// The thumbnail's picture address: the media's thumbnail, else an image
// story's own picture; none for text stories.
std::optional<QString> pictureUrl(const Story &story);
// The rounded square: the cached picture (a dim square while it loads), or
// the story's background with a sparkle (the unseen sweep while none).
void paintThumb(QPainter *painter, const QRectF &box, const StoryQuotes::Quote &quote);

} // namespace StoryQuotePaint
