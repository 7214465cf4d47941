/*
 * Formats playback times and speeds as short labels and moves along a fixed list of speeds,
 * stopping at its ends.
 */
#include "features/viewers/PlayerTexts.h"

#include <algorithm>

namespace PlayerTexts {

QString playerTime(std::chrono::microseconds value)
{
    // A negative time shows as 0:00.
    const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(value).count());
    const qint64 hours = total / 3600;
    // Used only from one hour on: 3725 seconds give 1:02:05.
    const qint64 minutes = total / 60 % 60;
    const QString seconds = QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(total / 60).arg(seconds);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds);
}

QString speedLabel(double speed)
{
    // The two fixed decimals make trimming stop at the point: 1.00 becomes 1, 1.50 becomes 1.5.
    QString text = QString::number(speed, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QChar(0x00D7);
}

const QList<double> &speedSteps()
{
    static const QList<double> steps{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    return steps;
}

double stepSpeed(double speed, int delta)
{
    const QList<double> &steps = speedSteps();
    // The exact comparison works because multiples of 0.25 have no rounding error in a double.
    const qsizetype at = steps.indexOf(speed);
    if (at < 0)
        return 1.0;
    return steps.at(std::clamp<qsizetype>(at + delta, 0, steps.size() - 1));
}

} // namespace PlayerTexts
