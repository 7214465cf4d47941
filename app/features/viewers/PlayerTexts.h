#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>

// The texts and steps of the video player's controls.
namespace PlayerTexts {

// "0:05", "12:34", "1:02:05": minutes and seconds, hours in front from one hour.
QString playerTime(std::chrono::microseconds value);
// 0.25×, 0.5×, 1×, 1.25×, 2×: two decimals without trailing zeros.
QString speedLabel(double speed);
// The eight speeds of the speed menu, 0.25 to 2.
const QList<double> &speedSteps();
// The speed `delta` steps away, clamped to the ends; 1.0 when the speed is no step.
double stepSpeed(double speed, int delta);

} // namespace PlayerTexts
