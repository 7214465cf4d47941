#pragma once

#include "services/alerts/AlertRules.h"
#include "services/alerts/DesktopNotifier.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <optional>

class AppSettings;
class ChatsStore;
class SoundEffect;
class QTimer;

// How the chat store tells the user of a message from someone else: nothing,
// a short sound or a desktop notification, and independently the in-app
// banner over the current screen, which lasts 4 seconds unless a newer one
// replaces it or it is dismissed. While the passcode lock is on nothing
// readable leaves the app: the notification and the banner say only
// "New message".
class ArrivalAlerts : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBannerLife{4000};

    ArrivalAlerts(ChatsStore *store, AppSettings *settings);
    ~ArrivalAlerts() override;

    // Set by the root object; none turns notifications into the sound.
    void setNotifier(DesktopNotifier *notifier) { m_notifier = notifier; }
    // Set by the root object: whether the passcode lock covers the app now.
    void setLockProbe(std::function<bool()> locked) { m_locked = std::move(locked); }

    // A message of another person arrived in that chat.
    void arrival(const Message &message, const Chat &chat);

    const std::optional<InAppBanner> &banner() const { return m_banner; }
    // The banner's view (a tap or close), its timer, and the opening of its chat.
    void dismissBanner();

signals:
    void bannerChanged();
    // A sound was asked for (it may still be silent without an audio device).
    void soundPlayed();

private:
    void alert(const Message &message, const Chat &chat);
    void showBanner(const Message &message, const Chat &chat);
    void playSound();
    std::optional<QString> senderLabel(const Message &message, const Chat &chat);
    bool locked() const { return m_locked && m_locked(); }

    ChatsStore *m_store;
    QPointer<AppSettings> m_settings;
    QPointer<DesktopNotifier> m_notifier;
    std::function<bool()> m_locked;
    std::optional<InAppBanner> m_banner;
    QTimer *m_bannerTimer = nullptr;
    SoundEffect *m_sound = nullptr;
};
