#include "features/thread/ThreadBanners.h"

#include "AppScope.h"
#include "core/text/TimeTexts.h"
#include "features/thread/ClickTask.h"
#include "features/viewers/ViewerSpinner.h"
#include "services/chats/ChatsStore.h"
#include "services/groups/GroupAdmin.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

PersonalChannelBanner::PersonalChannelBanner(const PersonalChannel &channel, ChatsStore *store,
                                             QWidget *parent)
    : QWidget(parent), m_channel(channel), m_store(store)
{
    setObjectName(QStringLiteral("personal-channel-banner"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#personal-channel-banner { background: %1; }").arg(colors().surface.name()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    m_avatar = new ChatAvatar(AvatarSpec{channel.avatarUrl, channel.name, channel.id}, 14, this);
    row->addWidget(m_avatar);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    m_name = new QLabel(channel.name, this);
    m_name->setObjectName(QStringLiteral("personal-channel-name"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(AppTheme::font(14, QFont::Bold));
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_name);
    m_count = new QLabel(countOf(channel.subscriberCount, QStringLiteral("subscriber")), this);
    m_count->setObjectName(QStringLiteral("personal-channel-count"));
    m_count->setFont(AppTheme::font(12));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    lines->addWidget(m_count);
    row->addLayout(lines, 1);
    m_trailing = new QLabel(this);
    m_trailing->setObjectName(QStringLiteral("personal-channel-action"));
    m_trailing->setFont(AppTheme::font(14, QFont::DemiBold));
    m_trailing->setStyleSheet(QStringLiteral("color: %1;").arg(colors().accent.name()));
    row->addWidget(m_trailing);
    m_spinner = new ViewerSpinner(14, colors().accent, this);
    m_spinner->setObjectName(QStringLiteral("personal-channel-busy"));
    m_spinner->hide();
    row->addWidget(m_spinner);
    // Joined or left elsewhere, the channel's label follows the chat list.
    if (m_store)
        connect(m_store, &ChatsStore::changed, this, &PersonalChannelBanner::refresh);
    refresh();
}

void PersonalChannelBanner::setChannel(const PersonalChannel &channel)
{
    if (channel == m_channel)
        return;
    m_channel = channel;
    m_avatar->setSpec(AvatarSpec{channel.avatarUrl, channel.name, channel.id});
    m_name->setText(channel.name);
    m_count->setText(countOf(channel.subscriberCount, QStringLiteral("subscriber")));
    refresh();
}

void PersonalChannelBanner::refresh()
{
    const bool held = m_store && m_store->chatById(m_channel.id);
    // While busy a spinner stands in the label's place.
    m_trailing->setText(held ? QStringLiteral("Open") : QStringLiteral("Join"));
    m_trailing->setVisible(!m_busy);
    m_spinner->setVisible(m_busy);
    setAccessibleName(m_channel.name + QStringLiteral(", ") +
                      (m_busy ? QStringLiteral("Working") : m_trailing->text()));
}

void PersonalChannelBanner::activate()
{
    if (m_busy)
        return;
    if (m_store && m_store->chatById(m_channel.id)) {
        emit openChat(m_channel.id);
        return;
    }
    runFromClick(this, join(), QStringLiteral("personal channel"), QStringLiteral("join failed"));
}

QCoro::Task<> PersonalChannelBanner::join()
{
    m_busy = true;
    refresh();
    QPointer<PersonalChannelBanner> self(this);
    try {
        AppScope *scope = AppScope::of(this);
        GroupAdmin *admin = scope ? scope->groupAdmin() : nullptr;
        if (!admin)
            ServerFailure::raiseUnreachable();
        co_await admin->subscribeChannel(m_channel.id);
        if (!self)
            co_return;
    } catch (...) {
        // Every failure leaves the banner ready for another tap.
        if (self) {
            m_busy = false;
            refresh();
        }
        throw;
    }
    m_busy = false;
    refresh();
    emit openChat(m_channel.id);
}

void PersonalChannelBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        activate();
}

void PersonalChannelBanner::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        activate();
    else
        QWidget::keyPressEvent(event);
}

WelcomeBanner::WelcomeBanner(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome-banner"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("welcome-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(360);
    card->setStyleSheet(QStringLiteral("#welcome-card { background: %1; border-radius: 16px; }")
                            .arg(colors().surface.name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *wave = new QLabel(QStringLiteral("👋"), card);
    wave->setObjectName(QStringLiteral("welcome-wave"));
    wave->setAlignment(Qt::AlignCenter);
    wave->setFont(AppTheme::font(32));
    column->addWidget(wave);
    auto *words = new QLabel(text, card);
    words->setObjectName(QStringLiteral("welcome-text"));
    words->setTextFormat(Qt::PlainText);
    words->setAlignment(Qt::AlignCenter);
    words->setWordWrap(true);
    words->setFont(AppTheme::font(15));
    words->setStyleSheet(QStringLiteral("color: %1;").arg(colors().text.name()));
    column->addWidget(words);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

namespace ThreadBanners {

QString restrictedNotice(const Chat &chat)
{
    if (chat->more().restrictedUntil)
        return QStringLiteral("An admin restricted you from sending messages here until ") +
               exactDateTime(*chat->more().restrictedUntil) + QLatin1Char('.');
    if (chat->more().permissions) {
        for (const char *key : {"send_text", "send_photos", "send_videos", "send_gifs", "send_music",
                                "send_voice", "send_files", "send_polls"}) {
            if (chat->more().permissions->allows(QString::fromLatin1(key)))
                return QStringLiteral("An admin restricted you from sending messages here.");
        }
    }
    return QStringLiteral("Sending messages isn't allowed in this group.");
}

} // namespace ThreadBanners
