#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class ActiveCallBar;
class IncomingCallBanner;
class AppSettings;
class LockGate;
class Navigator;
class PasscodeLock;
class SnackBarHost;

// The one application view: the call bar over the navigator with the session
// gate as its first page, the snack-bar host, and the passcode lock over
// everything. It follows the device settings' theme mode, blending into a
// new look over 200 ms; page changes zoom and the look blends unless motion
// is reduced.
class AppFrame : public QWidget {
    Q_OBJECT
public:
    AppFrame(AppSettings *settings, bool lockedAtStart, std::shared_ptr<PasscodeLock> passcodes,
             QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    LockGate *lockGate() const { return m_lockGate; }
    ActiveCallBar *callBar() const { return m_callBar; }
    IncomingCallBanner *incomingBanner() const { return m_incomingBanner; }

private:
    void applySettings();

    AppSettings *m_settings;
    Navigator *m_navigator = nullptr;
    LockGate *m_lockGate = nullptr;
    ActiveCallBar *m_callBar = nullptr;
    IncomingCallBanner *m_incomingBanner = nullptr;
};
