#pragma once

#include <QCoro/QCoroTask>

#include <optional>

class MethodChannel;

// Asks the host program whether the app starts with the OS and tells it the
// user's choice, over the "kestrano/window" channel. Never throws: a host
// that fails or lacks the method gives "unknown" / false.
class Autostart {
public:
    static void setChannel(MethodChannel *window);

    static QCoro::Task<std::optional<bool>> enabled();
    static QCoro::Task<bool> set(bool enabled);

    // The first-run permission step of the home shell: switched off in this
    // build, so it returns at once.
    static QCoro::Task<> maybeAskFirstRunPermissions();
    static constexpr bool kFirstRunPermissionsEnabled = false;
};
