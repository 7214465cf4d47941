#pragma once

#include <QtCore/QString>

// What an inline video does after the share of it on screen changes. A
// preview starts only when well in view and stops only when nearly gone, so
// a video at the edge of the view neither flickers on nor off.
enum class AutoplayAction { Start, Stop, None };

namespace Autoplay {

constexpr double kStartShare = 0.6;
constexpr double kStopShare = 0.2;

// `visible` is the share on screen (0..1); `allowed`: the app is visible, a
// preview slot is free, the settings let a video of its size play and its
// file is here; `busy`: a preview is starting or exists; `previewing`: the
// preview runs and holds a slot. Between the two shares nothing changes.
AutoplayAction decide(double visible, bool allowed, bool busy, bool previewing);

// "AutoplayAction." and the value's name, as logs and tests show it.
QString name(AutoplayAction action);

} // namespace Autoplay
