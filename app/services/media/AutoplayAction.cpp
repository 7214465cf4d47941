/*
 * Turns four plain inputs into the next step of a video preview and keeps no state between calls.
 */
#include "services/media/AutoplayAction.h"

using namespace Qt::StringLiterals;

namespace Autoplay {

AutoplayAction decide(double visible, bool allowed, bool busy, bool previewing)
{
    if (!busy && allowed && visible >= kStartShare)
        return AutoplayAction::Start;
    // `allowed` is not asked here: a preview at 0.4 gets None even once it is false.
    if (previewing && visible < kStopShare)
        return AutoplayAction::Stop;
    return AutoplayAction::None;
}

QString name(AutoplayAction action)
{
    switch (action) {
    case AutoplayAction::Start:
        return u"AutoplayAction.start"_s;
    case AutoplayAction::Stop:
        return u"AutoplayAction.stop"_s;
    case AutoplayAction::None:
        break;
    }
    return u"AutoplayAction.none"_s;
}

} // namespace Autoplay
