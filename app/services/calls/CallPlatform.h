#pragma once

#include <QCoro/QCoroTask>

// The phone-only window and audio features the call code reaches. This
// desktop system has no native side for them: each answers at once.
namespace CallPlatform {

inline bool canRingFullScreen()
{
    return true;
}

inline QCoro::Task<> showOverLockScreen()
{
    co_return;
}

} // namespace CallPlatform
