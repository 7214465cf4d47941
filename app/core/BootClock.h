#pragma once

#include <QtCore/QtGlobal>

#include <ctime>
#include <functional>

// Milliseconds that keep counting while the machine is suspended. The
// monotonic clock Qt's timers use stops during a suspend, so time away
// measured with it forgets a night with the lid closed; the boot clock does
// not.
namespace BootClock {

// Now on the boot clock.
qint64 nowMs();

// Reads a POSIX clock into the timespec (as clock_gettime does); tests put
// in a machine whose clocks they move. An empty reader restores the
// system's.
using Reader = std::function<void(clockid_t clock, timespec *now)>;
void setReader(Reader reader);

} // namespace BootClock
