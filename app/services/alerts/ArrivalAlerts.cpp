/*
 * Turns an arriving message into a sound or a desktop notification, and separately into the in-app
 * banner. arrival runs both paths; each reads the app state, the user record and the chat on
 * screen for itself and leaves the decision to AlertRules. The banner is a single value with a
 * single timer, and bannerChanged tells the view to read it again.
 */
#include "services/alerts/ArrivalAlerts.h"

#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/MediaEngine.h"
#include "core/SoundEffect.h"
#include "core/config/AppSettings.h"
#include "services/alerts/DesktopNotifier.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QTimer>

using namespace Qt::StringLiterals;

ArrivalAlerts::ArrivalAlerts(ChatsStore *store, AppSettings *settings)
    : QObject(store), m_store(store), m_settings(settings)
{
}

ArrivalAlerts::~ArrivalAlerts() = default;

void ArrivalAlerts::arrival(const Message &message, const Chat &chat)
{
    alert(message, chat);
    showBanner(message, chat);
}

void ArrivalAlerts::alert(const Message &message, const Chat &chat)
{
    const AppLifecycle::State state = AppLifecycle::instance().state();
    // Missing settings count as switched on. Because a notifier is required here, m_notifier is
    // set whenever Notification is chosen below.
    const bool toastsOn = m_notifier && (!m_settings || m_settings->pushEnabled());
    const DesktopAlert chosen = AlertRules::choose(AlertRules::alertsInApp(chat, m_store->me(), message),
                                                   state == AppLifecycle::State::Resumed,
                                                   m_store->viewingChatId() == message->chatId, toastsOn);
    if (chosen == DesktopAlert::Sound) {
        playSound();
        return;
    }
    if (chosen != DesktopAlert::Notification)
        return;
    PushTarget target{message->chatId, std::nullopt, message->topicId, m_store->myId()};
    // While locked, the picture, text and chat title are left out, but the target still names the
    // chat, so a click can open it.
    if (locked()) {
        runDetached(m_notifier->show(std::nullopt, QString(), target, AlertRules::concealedTitle()),
                    u"desktop notifications"_s, u"show failed"_s);
        return;
    }
    QString body = AlertRules::preview(message, false, true);
    if (const std::optional<QString> sender = senderLabel(message, chat))
        body = *sender + u": "_s + body;
    runDetached(m_notifier->show(chat.displayAvatarUrl(), body, target, chat.title()),
                u"desktop notifications"_s, u"show failed"_s);
}

void ArrivalAlerts::showBanner(const Message &message, const Chat &chat)
{
    const AppLifecycle::State state = AppLifecycle::instance().state();
    // Wider than the Resumed test in alert: a state that is none of Resumed, Paused and Hidden can
    // give both a notification and a banner.
    if (state == AppLifecycle::State::Paused || state == AppLifecycle::State::Hidden)
        return;
    if (!AlertRules::bannersInApp(chat, m_store->me(), message, !m_settings || m_settings->inAppPreview(),
                                  m_store->viewingChatId()))
        return;
    if (locked()) {
        // The chat id stays in the concealed banner; just the readable fields are replaced.
        m_banner = InAppBanner{message->chatId, AlertRules::concealedTitle(), std::nullopt, QString(), true};
    } else {
        m_banner =
            InAppBanner{message->chatId, chat.title(), senderLabel(message, chat),
                        AlertRules::preview(message, message->senderId == m_store->myId(), false), false};
    }
    if (!m_bannerTimer) {
        m_bannerTimer = new QTimer(this);
        m_bannerTimer->setSingleShot(true);
        connect(m_bannerTimer, &QTimer::timeout, this, &ArrivalAlerts::dismissBanner);
    }
    // Restarting the one timer means a stale timeout never removes a newer banner.
    m_bannerTimer->start(kBannerLife);
    emit bannerChanged();
}

void ArrivalAlerts::dismissBanner()
{
    // Stopped even without a banner, which does no harm; the signal below is sent only when a
    // banner really went away.
    if (m_bannerTimer)
        m_bannerTimer->stop();
    if (!m_banner)
        return;
    m_banner.reset();
    emit bannerChanged();
}

void ArrivalAlerts::playSound()
{
    if (m_settings && !m_settings->inAppSounds())
        return;
    // The audio device is opened on the first sound, not when the store is made.
    if (!m_sound) {
        m_sound = MediaEngine::get().newSound(QUrl(u"qrc:/sounds/message.wav"_s), 1, this);
    }
    m_sound->play();
    emit soundPlayed();
}

std::optional<QString> ArrivalAlerts::senderLabel(const Message &message, const Chat &chat)
{
    // Other chat types get no label, so their banner and notification show the preview alone.
    if (chat->type != u"group")
        return std::nullopt;
    const std::optional<PublicUser> user = m_store->userById(message->senderId);
    if (!user)
        return std::nullopt;
    // An empty name is passed over like a missing one: display name "" with username "ann" gives
    // "ann".
    if (user->displayName && !user->displayName->isEmpty())
        return *user->displayName;
    if (user->username && !user->username->isEmpty())
        return *user->username;
    return u"Unnamed account"_s;
}
