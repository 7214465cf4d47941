#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <array>
#include <functional>

struct MeUpdate;

// Which alerts reach the person. Account-wide rules live in the user record
// on the server and change only when the server answers (a switch shows the
// server's value until then); this device's switches live in the device
// settings and apply at once, even while a rule change waits.
class NotificationSettingsScreen : public HomePage {
    Q_OBJECT
public:
    explicit NotificationSettingsScreen(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    const QString &error() const { return m_error; }

    // One account rule, as a partial update holding only that rule.
    QCoro::Task<> setRule(MeUpdate update);
    // Push on this device: the token is registered or cleared on the server.
    QCoro::Task<> togglePush(bool on);
    // Asks first; the server's answer replaces every account rule.
    QCoro::Task<> resetAll();

private:
    // The device values the page draws, to rebuild only when one of them
    // changes (the device settings also report battery and network moves).
    using DeviceValues = std::array<bool, 5>;
    DeviceValues deviceValues() const;
    void deviceChanged();
    void setBusy(bool busy);
    void rebuild();
    QWidget *ruleSwitch(const QString &name, const QString &title, const QString &subtitle, bool value,
                        std::function<void(MeUpdate &, bool)> set);
    QWidget *deviceSwitch(const QString &name, const QString &title, const QString &subtitle, int which,
                          std::function<void(bool)> set = {});

    bool m_busy = false;
    QString m_error;
    bool m_fullScreenCalls = true;
    DeviceValues m_shownDevice{};
};
