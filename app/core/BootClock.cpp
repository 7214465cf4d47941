/*
 * Reads CLOCK_BOOTTIME through a replaceable process-wide reader and cuts the result to whole
 * milliseconds.
 */
#include "core/BootClock.h"

namespace {

BootClock::Reader &reader()
{
    static BootClock::Reader current;
    return current;
}

} // namespace

qint64 BootClock::nowMs()
{
    timespec now{};
    if (const Reader &read = reader())
        read(CLOCK_BOOTTIME, &now);
    else
        clock_gettime(CLOCK_BOOTTIME, &now);
    // 2 s and 345678901 ns give 2345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void BootClock::setReader(Reader reader)
{
    ::reader() = std::move(reader);
}
