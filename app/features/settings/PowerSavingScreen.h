#pragma once

#include "features/home/HomePage.h"
#include "services/settings/SettingsService.h"

// When the app holds back its own costly work: never, always, or below a
// battery level. Everything here is this device's; the page keeps nothing of
// its own and follows the device settings (and so the battery) live.
class PowerSavingScreen : public HomePage {
    Q_OBJECT
public:
    explicit PowerSavingScreen(QWidget *parent = nullptr);

private:
    void settingsChanged();
    void rebuild();
    QWidget *modeSection();
    QWidget *thresholdSection();
    QWidget *effectsSection();

    SettingsService::PowerState m_shown;
};
