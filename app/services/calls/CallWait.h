#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// Waits on the event loop until `ready` holds (checked every 20 ms) or the
// time is up; answers whether it held. The condition must stay valid for the
// whole wait (it is asked after every pause).
QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::chrono::milliseconds limit);
