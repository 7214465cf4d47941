/*
 * Shows the store's current alert banner as a card at the top of the window and keeps the two in
 * step. Every change signalled by the store leads to refresh(), which keeps the card, replaces it
 * or sends it away; clicks and dismissals go back to the store instead of removing the card
 * directly. One animation moves this widget, not the card, both in and out, and m_leaving tells
 * its end handler which of the two has finished.
 */
#include "features/alerts/InAppMessageBanner.h"

#include "AppScope.h"
#include "core/AppLock.h"
#include "features/alerts/MessageBannerCard.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/chats/ChatsStore.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/OverlayOrder.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QEvent>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>

#include <utility>

using namespace Qt::StringLiterals;

InAppMessageBanner::InAppMessageBanner(QWidget *window) : QWidget(window)
{
    setObjectName(u"no-banner"_s);
    window->installEventFilter(this);
    m_slide = new QPropertyAnimation(this, "pos", this);
    m_slide->setDuration(200);
    // An arriving slide ends with m_leaving false and keeps its card. The exchange also resets the
    // flag, so the next arrival isn't dropped when it ends.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (std::exchange(m_leaving, false))
            dropCard();
    });
    hide();
    // The scope is set by the time the event loop runs.
    QTimer::singleShot(0, this, [this] {
        AppScope *scope = AppScope::of(this);
        if (!scope || !scope->store())
            return;
        // Connecting alone would miss a banner set before this point, hence the refresh() right
        // after.
        connect(&scope->store()->alerts(), &ArrivalAlerts::bannerChanged, this, &InAppMessageBanner::refresh);
        refresh();
    });
}

bool InAppMessageBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void InAppMessageBanner::place()
{
    // Pinned to the top edge across the window's whole width, as tall as
    // the card's text at that width.
    const int width = parentWidget()->width();
    // The width must be known first, as the card's height follows from it; without a card the
    // widget shrinks to height 0.
    resize(width, m_card ? m_card->heightForWidth(width) : 0);
    move(0, 0);
    if (m_card)
        m_card->setGeometry(rect());
}

void InAppMessageBanner::refresh()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    const std::optional<InAppBanner> banner = store ? store->alerts().banner() : std::nullopt;
    // A repeated signal for the banner already showing must not restart its slide. A card on its
    // way out doesn't count, so the same banner coming back gets a new one.
    if (m_card && !m_leaving && banner && m_card->banner() == *banner)
        return;
    const bool still = !scope || ScreenConfig::reduceMotion(scope->settings());
    // Stopping a slide midway emits no finished signal, so m_leaving has to be cleared by hand.
    m_slide->stop();
    m_leaving = false;
    if (!banner) {
        setObjectName(u"no-banner"_s);
        slideOut(still);
        return;
    }
    dropCard();
    setObjectName(u"in-app-banner"_s);
    // The card's callback may outlive the store, so it holds a guarded pointer.
    QPointer<ChatsStore> guard(store);
    const QString chatId = banner->chatId;
    m_card = new MessageBannerCard(
        *banner, [this, chatId] { open(chatId); },
        [guard] {
            if (guard)
                guard->dismissInAppBanner();
        },
        this);
    place();
    m_card->setGeometry(rect());
    m_card->show();
    show();
    OverlayOrder::raise(this, OverlayOrder::Layer::Banner);
    const QPoint rest((parentWidget()->width() - width()) / 2, 0);
    if (still) {
        move(rest);
        return;
    }
    // The slide starts exactly one height above the window: a banner 68 pixels tall goes from y
    // -68 to 0.
    m_slide->setStartValue(QPoint(rest.x(), -height()));
    m_slide->setEndValue(rest);
    m_slide->start();
}

void InAppMessageBanner::slideOut(bool still)
{
    if (!m_card || still || !isVisible()) {
        dropCard();
        return;
    }
    // The card leaves the way it came, upwards; it takes no more clicks.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leaving = true;
    // Starting from the current position lets a card that is still sliding in turn back without a
    // jump.
    m_slide->setStartValue(pos());
    m_slide->setEndValue(QPoint(x(), -height()));
    m_slide->start();
}

void InAppMessageBanner::dropCard()
{
    // The card may be the one whose click got here: it goes after the event.
    if (m_card) {
        m_card->hide();
        // Deferred deletion also keeps the tap callback alive: the chatId that open() refers to is
        // stored inside it, and open() still uses it after dismissing the banner.
        m_card->deleteLater();
        m_card = nullptr;
    }
    hide();
}

void InAppMessageBanner::open(const QString &chatId)
{
    // The lock lies over the banner; nothing reached past it opens a chat.
    if (AppLock::instance().locked())
        return;
    if (AppScope *scope = AppScope::of(this); scope && scope->store())
        scope->store()->dismissInAppBanner();
    if (Navigator *root = Navigator::root())
        PopupRouting::openChatFromPopup(root, chatId);
}
