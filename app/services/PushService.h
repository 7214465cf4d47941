#pragma once

#include <QCoro/QCoroTask>

// Push messages from the push-messaging service. That service has no client
// on this platform: initialising it fails, and the app goes on without push.
class PushService {
public:
    static QCoro::Task<> initialize();
};
