#pragma once

#include "widgets/theme/AppTheme.h"

#include <QtGui/QColor>

// The colours of a bubble's side: own messages on the outgoing colours,
// others' on the incoming ones.
namespace BubbleColors {

inline QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

inline QColor textColor(bool own)
{
    return own ? colors().bubbleOutText : colors().text;
}

inline QColor metaColor(bool own)
{
    return own ? colors().bubbleOutMeta : colors().textMuted;
}

inline QColor accentColor(bool own)
{
    return own ? colors().bubbleOutAccent : colors().bubbleInAccent;
}

} // namespace BubbleColors
