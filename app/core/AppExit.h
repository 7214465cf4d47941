#pragma once

#include <functional>

class QThreadPool;

// Process-wide objects that own threads, timers, sockets or media pipelines
// must end while the application object still exists: statics are destroyed
// after it, and a thread still running then posts into an application that is
// gone. Such objects are handed over here and torn down as the application
// object is destroyed, the latest handed over first.
namespace AppExit {

void atTeardown(std::function<void()> teardown);
// A pool that lives as long as the process: work not begun is dropped and
// the work running is waited for.
void drainAtTeardown(QThreadPool &pool);
// A new process-wide pool of that many threads, drained at teardown.
QThreadPool &drainedPool(int threads);

} // namespace AppExit
