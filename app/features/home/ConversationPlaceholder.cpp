#include "features/home/ConversationPlaceholder.h"

#include "AppScope.h"
#include "core/text/TimeTexts.h"
#include "models/ChatRowTexts.h"
#include "services/ChatsStore.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

ConversationPlaceholder::ConversationPlaceholder(const QString &chatId, QWidget *parent)
    : HomePage(QString(), parent), m_chatId(chatId)
{
    setObjectName(QStringLiteral("conversation-placeholder"));
    AppScope *scope = AppScope::of(this);
    m_store = scope ? scope->store() : nullptr;
    auto *who = new QWidget(this);
    auto *layout = new QHBoxLayout(who);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_avatar = new ChatAvatar(AvatarSpec{}, 18, who);
    layout->addWidget(m_avatar);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    m_name = new QLabel(who);
    m_name->setObjectName(QStringLiteral("conversation-title"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(AppTheme::font(15, QFont::DemiBold));
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_name);
    m_status = new QLabel(who);
    m_status->setObjectName(QStringLiteral("conversation-status"));
    m_status->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(colors().textMuted.name()));
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_status);
    layout->addLayout(lines, 1);
    setTitleWidget(who);
    setBody(new EmptyStateView(QStringLiteral("No messages here yet.")));
    if (m_store)
        connect(m_store, &ChatsStore::changed, this, &ConversationPlaceholder::refresh);
    refresh();
}

void ConversationPlaceholder::refresh()
{
    const std::optional<Chat> found = m_store ? m_store->chatById(m_chatId) : std::nullopt;
    if (!found)
        return;
    const Chat &chat = *found;
    setTitle(chat.title());
    m_name->setText(chat.title());
    m_avatar->setSpec(ChatRowTexts::avatarForChat(chat));
    QString status;
    if (chat->type == QLatin1String("direct") && chat->peer && !chat->isSavedMessages)
        status =
            lastSeenStatus(m_store->lastSeenOf(chat->peer->id), ChatRowTexts::peerOnline(*m_store, chat));
    else if (chat->type != QLatin1String("direct"))
        status = memberCountLabel(chat->memberCount.value_or(0), chat->type == QLatin1String("channel"));
    m_status->setText(status);
}

NoChatOpen::NoChatOpen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("no-chat-open"));
    setAccessibleName(QStringLiteral("Select a chat to start messaging"));
}

void NoChatOpen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::instance().brightness() == Brightness::Dark;
    painter.fillRect(rect(), dark ? QColor(0xFF0E1621) : QColor(0xFFDCE6EE));
    const QPointF centre = QRectF(rect()).center();
    paintProductLogo(&painter, QRectF(centre.x() - 48, centre.y() - 70, 96, 96));
    const QString text = QStringLiteral("Select a chat to start messaging");
    const QFont font = AppTheme::font(14, QFont::Medium);
    const QFontMetrics metrics(font);
    const QRectF label(centre.x() - metrics.horizontalAdvance(text) / 2.0 - 12, centre.y() + 38,
                       metrics.horizontalAdvance(text) + 24, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(label, 15, 15);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(label, Qt::AlignCenter, text);
}
