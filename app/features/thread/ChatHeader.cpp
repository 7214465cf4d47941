/*
 * Supplies the header of an open chat: two functions that turn a chat's record into the status
 * line and the overflow menu, and the widget that shows title, marks and status. The functions
 * hold no state and build no widgets, so the menu's entries are plain keys and labels for the
 * caller to act on. The widget is filled through set(), which stores the full texts; elide() cuts
 * them to the labels' present width, there and again after a resize. A click or a key press on a
 * tappable title emits tapped().
 */
#include "features/thread/ChatHeader.h"

#include "core/text/TimeTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace ChatHeader {

namespace {
bool isDirectWithPeer(const Chat &chat)
{
    return chat->type == QLatin1String("direct") && chat->peer && !chat->isSavedMessages;
}
} // namespace

// The first rule that matches wins: saved messages have no status, a service chat keeps its fixed
// text, and typing hides presence and member count. Types other than direct, group and channel
// give none, as does a group without a member count.
std::optional<Status> chatHeaderStatus(const Chat &chat, const std::optional<PublicUser> &peer,
                                       const std::optional<Presence> &presence, bool typing)
{
    if (chat->isSavedMessages)
        return std::nullopt;
    if (chat->isService)
        return Status{false, QStringLiteral("service notifications")};
    if (typing)
        return Status{true, QStringLiteral("typing…")};
    if (chat->type == QLatin1String("direct")) {
        const std::optional<PublicUser> &who = peer ? peer : std::optional<PublicUser>(chat->peer);
        // Live presence replaces the record as a whole: when it is given but has no last seen
        // time, the record's time is not used instead.
        const bool online = presence ? presence->online : (who && who->isOnline);
        const std::optional<QDateTime> seen =
            presence ? presence->lastSeenAt : (who ? who->lastSeenAt : std::nullopt);
        return Status{online, lastSeenStatus(seen, online)};
    }
    const bool channel = chat->type == QLatin1String("channel");
    if ((channel || chat->type == QLatin1String("group")) && chat->memberCount)
        return Status{false, memberCountLabel(*chat->memberCount, channel)};
    return std::nullopt;
}

// Entries are appended in the order the menu shows them. Saved messages, for example, get no call,
// mute, report or block entry, and a service chat gets mute alone. The chosen entry is known by
// its key, so a new one needs a branch where the choice is handled.
QList<MenuEntry> overflowEntries(const Chat &chat, const MenuInputs &in)
{
    const MenuEntry mute{QStringLiteral("mute"), in.muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
                         in.muted ? QStringLiteral("speaker") : QStringLiteral("speaker-off")};
    if (chat->isService)
        return {mute};
    const bool direct = isDirectWithPeer(chat);
    const bool group = chat->type == QLatin1String("group");
    const bool channel = chat->type == QLatin1String("channel");
    QList<MenuEntry> entries{{QStringLiteral("search"), QStringLiteral("Search"), QStringLiteral("search")}};
    if (direct || group)
        entries.append({QStringLiteral("video-call"), QStringLiteral("Video Call"), QStringLiteral("phone")});
    if (!chat->isSavedMessages)
        entries.append(mute);
    if (in.translateOffered)
        entries.append(
            {QStringLiteral("translate-chat"),
             in.anyTranslated ? QStringLiteral("Show originals") : QStringLiteral("Translate this chat"),
             QStringLiteral("chat")});
    entries.append({QStringLiteral("shared"), QStringLiteral("Shared media"), QStringLiteral("folder")});
    entries.append({QStringLiteral("wallpaper"), QStringLiteral("Wallpaper"), QStringLiteral("frames")});
    if (chat->type != QLatin1String("channel_dm"))
        entries.append(
            {QStringLiteral("auto-delete"), QStringLiteral("Auto-delete messages"), QStringLiteral("clock")});
    entries.append({QStringLiteral("clear"), QStringLiteral("Clear history"), QStringLiteral("delete")});
    if (channel || group)
        entries.append({QStringLiteral("report"),
                        channel ? QStringLiteral("Report channel") : QStringLiteral("Report group"),
                        QStringLiteral("error")});
    if (direct) {
        entries.append(
            {QStringLiteral("report"), QStringLiteral("Report this account"), QStringLiteral("error")});
        // Blocking is marked as dangerous, unblocking is not: the flag is the opposite of the
        // present state.
        entries.append({QStringLiteral("block"),
                        in.peerBlocked ? QStringLiteral("Unblock user") : QStringLiteral("Block user"),
                        QStringLiteral("lock"), !in.peerBlocked});
    }
    return entries;
}

} // namespace ChatHeader

ChatTitleWithStatus::ChatTitleWithStatus(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat-title"));
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("chat-title-text"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppTheme::font(15, QFont::DemiBold));
    // Ignored lets the label become narrower than its text; with the usual size hint as the lower
    // bound, a long title would push the header wider instead of being elided.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_title, 1);
    const AppColors &c = AppTheme::instance().colors();
    m_official = new QLabel(this);
    m_official->setObjectName(QStringLiteral("chat-header-verified"));
    m_official->setAccessibleName(QStringLiteral("Official"));
    // The marks are pictures: they are drawn again in a new theme's colours.
    ThemeRepolish::drawInTheme(m_official, c.accent, [this](const QColor &color) {
        return Icons::pixmap(QStringLiteral("verified"), 18, color, devicePixelRatioF());
    });
    top->addWidget(m_official);
    m_muted = new QLabel(this);
    m_muted->setObjectName(QStringLiteral("chat-header-muted"));
    m_muted->setAccessibleName(QStringLiteral("Muted"));
    ThemeRepolish::drawInTheme(m_muted, c.textMuted, [this](const QColor &color) {
        return Icons::pixmap(QStringLiteral("speaker-off"), 16, color, devicePixelRatioF());
    });
    top->addWidget(m_muted);
    // The marks follow the title: what its text leaves goes after them.
    top->addStretch(0);
    // Marks show once the chat's facts say so, not while it is still loading.
    m_official->hide();
    m_muted->hide();
    lines->addLayout(top);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("chat-status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(AppTheme::font(13));
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_status);
}

void ChatTitleWithStatus::setStatusKey(const QString &key)
{
    m_status->setObjectName(key);
}

// The full texts are stored first and elide() comes last, since it reads them. The accessible name
// takes the uncut title and status, joined by a comma, because the labels may hold shortened
// texts.
void ChatTitleWithStatus::set(const QString &title, const std::optional<ChatHeader::Status> &status,
                              bool muted, bool official, bool tappable)
{
    const AppColors &c = AppTheme::instance().colors();
    m_fullTitle = title;
    // No wider than its text, so the marks stand 4 px after it.
    m_title->setMaximumWidth(int(std::ceil(m_title->fontMetrics().horizontalAdvance(title))) + 1);
    m_official->setVisible(official);
    m_muted->setVisible(muted);
    m_status->setVisible(status.has_value());
    if (status) {
        m_fullStatus = status->text;
        m_status->setStyleSheet(
            QStringLiteral("color: %1;").arg((status->active ? c.accent : c.textMuted).name()));
    }
    m_tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Without a tap action the title leaves the tab order, so the keyboard does not stop at
    // something that does nothing.
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    setAccessibleName(status ? title + QStringLiteral(", ") + status->text : title);
    elide();
}

void ChatTitleWithStatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

// Cuts from the stored texts, not from the labels' own, so a title shortened in a narrow window
// comes back in full when there is room again.
void ChatTitleWithStatus::elide()
{
    // One line each, cut with an ellipsis.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, m_title->width()));
    m_status->setText(m_status->fontMetrics().elidedText(m_fullStatus, Qt::ElideRight, m_status->width()));
}

// The release must fall inside the widget, so dragging off it before letting go cancels the tap.
void ChatTitleWithStatus::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void ChatTitleWithStatus::keyPressEvent(QKeyEvent *event)
{
    if (m_tappable &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}
