/*
 * Shows whichever call is ringing and hands the user's answer on. A change of the store or the
 * theme runs refresh(), which reads the ringing call afresh: an ordinary call first, a secret one
 * only if there is none. The outcome is kept in m_secret, which decides the fill colour and which
 * service accept() and decline() talk to. Caller details are not kept, so both buttons look the
 * call up again when clicked.
 */
#include "features/calls/IncomingCallBanner.h"

#include "AppScope.h"
#include "services/calls/CallEntry.h"
#include "services/calls/IncomingCalls.h"
#include "services/calls/SecretCall.h"
#include "services/chats/ChatsStore.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

IncomingCallBanner::IncomingCallBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("incoming-call-banner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    m_lock = new QLabel(this);
    m_lock->setPixmap(Icons::pixmap(QStringLiteral("lock"), 16, Qt::white));
    m_lock->setAccessibleName(QStringLiteral("Secret call"));
    m_lock->setVisible(false);
    row->addWidget(m_lock);
    m_text = new ElidedLabel(QString(), Qt::ElideRight, this);
    m_text->setObjectName(QStringLiteral("incoming-call-text"));
    m_text->setStyleSheet(QStringLiteral("color: white;"));
    m_text->setFont(AppTheme::font(14, QFont::DemiBold));
    // The text asks for no width of its own and takes what the buttons leave, so a long caller
    // name is cut instead of widening the window.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setMinimumWidth(40);
    row->addWidget(m_text, 1);
    m_decline = new QPushButton(QStringLiteral("Decline"), this);
    m_decline->setObjectName(QStringLiteral("incoming-call-decline"));
    m_decline->setFlat(true);
    m_decline->setCursor(Qt::PointingHandCursor);
    m_decline->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; padding: 6px 12px; }"
                       "QPushButton:focus { border: 1px solid white; border-radius: 4px; }"));
    row->addWidget(m_decline);
    m_accept = new QPushButton(this);
    m_accept->setObjectName(QStringLiteral("incoming-call-accept"));
    m_accept->setCursor(Qt::PointingHandCursor);
    m_accept->setFixedHeight(32);
    row->addWidget(m_accept);
    connect(m_decline, &QPushButton::clicked, this, &IncomingCallBanner::decline);
    connect(m_accept, &QPushButton::clicked, this, &IncomingCallBanner::accept);
    // The accept button's style sheet holds a fixed colour value, so a theme change has to build
    // it again.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &IncomingCallBanner::refresh);
    setVisible(false);
    // The frame is made once the app's scope exists; the banner follows its
    // store for the life of the window.
    if (AppScope *scope = AppScope::of(parent))
        setStore(scope->store());
}

void IncomingCallBanner::setStore(ChatsStore *store)
{
    // The old store must stop driving the banner before the new one is connected. On the first
    // call the connection is still empty and disconnecting it does nothing.
    disconnect(m_storeChanged);
    m_store = store;
    if (m_store)
        m_storeChanged = connect(m_store, &ChatsStore::changed, this, &IncomingCallBanner::refresh);
    refresh();
}

QString IncomingCallBanner::text() const
{
    // Visibility is asked relative to the parent, so the text is reported even while the window
    // itself is hidden.
    return isVisibleTo(parentWidget()) ? m_text->fullText() : QString();
}

void IncomingCallBanner::refresh()
{
    const std::optional<Call> call = m_store ? m_store->calls().incomingCall() : std::nullopt;
    // An ordinary call wins: refreshSecret() is not even run while one rings, and m_secret falls
    // back to false, so the buttons act on the call that is displayed.
    m_secret = !call && refreshSecret();
    m_lock->setVisible(m_secret);
    if (m_secret)
        return;
    // refreshSecret() renames the widget, so the ordinary name is put back here.
    setObjectName(QStringLiteral("incoming-call-banner"));
    setVisible(call.has_value());
    if (!call)
        return;
    // A call can only have come from a store, so m_store is not null from here on.
    const std::optional<Chat> chat = m_store->chatById(call->chatId);
    const QString kind = call->isVideo() ? QStringLiteral("video") : QStringLiteral("voice");
    QString text;
    if (call->isGroup()) {
        text = QStringLiteral("📞 Group ") + kind + QStringLiteral(" call in ") +
               (chat ? chat->title() : QStringLiteral("a group"));
    } else {
        const std::optional<QString> name = chat ? CallEntry::nameOf((*chat)->peer) : std::nullopt;
        text = QStringLiteral("📞 Incoming ") + kind + QStringLiteral(" call from ") +
               name.value_or(QStringLiteral("Someone"));
    }
    m_text->setFullText(text);
    m_text->setToolTip(text);
    setAccessibleName(text);
    m_accept->setText(call->isGroup() ? QStringLiteral("Join") : QStringLiteral("Accept"));
    styleAccept(colors().accent);
    update();
}

void IncomingCallBanner::styleAccept(const QColor &color)
{
    // The label takes the banner's own fill colour on a white button. The radius of 16 is half the
    // fixed height of 32, which gives fully round ends.
    m_accept->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: white; border: none;"
                       " border-radius: 16px; padding: 0 16px; min-height: 0; font-weight: 600; }")
            .arg(color.name()));
}

bool IncomingCallBanner::refreshSecret()
{
    const std::optional<SecretCall::Ringing> ringing = SecretCall::ringing(m_store);
    if (!ringing)
        return false;
    const QString text = QStringLiteral("Secret ") +
                         (ringing->video ? QStringLiteral("video") : QStringLiteral("voice")) +
                         QStringLiteral(" call from ") + ringing->callerName;
    setObjectName(QStringLiteral("secret-call-banner"));
    m_text->setFullText(text);
    m_text->setToolTip(text);
    setAccessibleName(text);
    m_accept->setText(QStringLiteral("Accept"));
    styleAccept(colors().success);
    setVisible(true);
    update();
    return true;
}

void IncomingCallBanner::accept()
{
    if (m_secret) {
        if (AppScope *scope = AppScope::of(this))
            SecretCall::answerRinging(scope->callLinks());
        return;
    }
    // The call may have stopped ringing since the last refresh; then the click does nothing.
    const std::optional<Call> call = m_store ? m_store->calls().incomingCall() : std::nullopt;
    AppScope *scope = AppScope::of(this);
    if (!call || !scope)
        return;
    CallEntry::answerCall(scope->callLinks(), call->id, CallEntry::nameOf(call->peer), *call);
}

void IncomingCallBanner::decline()
{
    if (m_secret) {
        SecretCall::declineRinging(m_store);
        return;
    }
    const std::optional<Call> call = m_store ? m_store->calls().incomingCall() : std::nullopt;
    // Group calls are declined differently from one-to-one calls, so the store is told which this
    // is.
    if (call)
        m_store->calls().decline(call->id, call->isGroup());
}

void IncomingCallBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_secret ? colors().success : colors().accent);
}
