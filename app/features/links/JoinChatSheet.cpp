/*
 * Shows a chat preview in a dialog and joins the chat on request. The members are the whole state:
 * load() and join() change them and call showState(), which throws the old content away and builds
 * the load error, the loading view or the preview anew. show() starts load() when it gets no
 * preview, and the button starts join(). Both wait for the link service, so the sheet or the
 * screen behind it can be gone when the answer comes.
 */
#include "features/links/JoinChatSheet.h"

#include "AppScope.h"
#include "core/AppLock.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/viewers/ViewerSpinner.h"
#include "services/links/LinkService.h"
#include "services/session/SessionService.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/text/LineElider.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The sheet's narrowest text column: its least width inside its margins.
constexpr int kTextWidth = 380 - 2 * 24;

} // namespace

// The dialog belongs to the context's window, while the context itself is held weakly, as its
// screen may be destroyed while the sheet is up. A null context gives a sheet without a parent.
JoinChatSheet::JoinChatSheet(QWidget *context, std::optional<QString> inviteCode,
                             std::optional<ChatPreview> preview)
    : QDialog(context ? context->window() : nullptr), m_context(context), m_inviteCode(std::move(inviteCode)),
      m_preview(std::move(preview))
{
    setObjectName(QStringLiteral("join-chat-sheet"));
    setAccessibleName(QStringLiteral("Join chat"));
    setMinimumWidth(kTextWidth + 2 * 24);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    showState();
}

JoinChatSheet *JoinChatSheet::show(QWidget *context, std::optional<QString> inviteCode,
                                   std::optional<ChatPreview> preview)
{
    auto *sheet = new JoinChatSheet(context, std::move(inviteCode), std::move(preview));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks only the window the sheet belongs to, not the application's other windows.
    sheet->setWindowModality(Qt::WindowModal);
    // Opened from a screen while the lock is up, it waits for the unlock.
    AppLock::instance().whenUnlocked(sheet, [sheet] { sheet->open(); });
    // Loading does not wait for the unlock, so the preview may be ready by the time the sheet
    // opens.
    if (!sheet->m_preview)
        runDetached(sheet->load(), QStringLiteral("join"), QStringLiteral("preview failed"));
    return sheet;
}

QString JoinChatSheet::joinButtonLabel(const ChatPreview &preview)
{
    // The order matters: a member of a chat that takes join requests sees "Open", not "Request to
    // join".
    if (preview.isMember)
        return QStringLiteral("Open");
    if (preview.joinRequest)
        return QStringLiteral("Request to join");
    return preview.isChannel() ? QStringLiteral("Join channel") : QStringLiteral("Join group");
}

QString JoinChatSheet::joinErrorFor(const QString &code, const QString &message)
{
    if (code == QLatin1String("banned_from_group") || code == QLatin1String("banned_from_channel"))
        return QStringLiteral("You were banned from this chat.");
    if (code == QLatin1String("already_member") || code == QLatin1String("already_subscribed"))
        return QStringLiteral("You are already a member.");
    if (code == QLatin1String("invalid_invite"))
        return QStringLiteral("This invite link is invalid or has expired.");
    // A code not known here shows the message as it was given.
    return message;
}

void JoinChatSheet::showState()
{
    const AppColors &c = colors();
    // Deleting the widget also removes it from the sheet's layout and takes its children along, so
    // one content is in place at a time. On the first call the pointer is null and nothing
    // happens.
    delete m_content;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The load error comes first, so load() must clear it before the loading view can show.
    if (m_loadError) {
        column->addWidget(new ErrorStateView(*m_loadError, [this] {
            runDetached(load(), QStringLiteral("join"), QStringLiteral("preview failed"));
        }));
        return;
    }
    if (!m_preview) {
        auto *loading = new LoadingState(QStringLiteral("Loading invite…"));
        loading->setMinimumHeight(180);
        column->addWidget(loading);
        return;
    }
    const ChatPreview &p = *m_preview;
    // A preview may come without a chat id; the title then stands in for it.
    auto *avatar = new ChatAvatar({p.avatarUrl, p.title, p.chatId.value_or(p.title)}, 36, m_content);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto text = [&](const QString &shown, int size, int weight, const QColor &color, const QString &name) {
        auto *label = new QLabel(shown, m_content);
        label->setObjectName(name);
        // Titles and descriptions are written by other people, so markup in them is shown as typed
        // and not rendered.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        label->setFont(AppTheme::font(size, weight));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        column->addWidget(label);
        return label;
    };
    // The theme's large title.
    text(p.title, 16, QFont::DemiBold, c.text, QStringLiteral("join-title"));
    column->addSpacing(4);
    text(memberCountLabel(p.memberCount, p.isChannel()), 14, QFont::Normal, c.textMuted,
         QStringLiteral("join-members"));
    const QString description = p.description.value_or(QString()).trimmed();
    if (!description.isEmpty()) {
        column->addSpacing(12);
        // The label is made with the full text first because the cut needs its font. The content
        // has not been laid out yet and its width may still be a small default, so the text column
        // of 380 - 48 = 332 is the least width used.
        QLabel *about = text(description, 14, QFont::Normal, c.text, QStringLiteral("join-description"));
        // At most 6 lines, the last cut with an ellipsis.
        about->setText(
            LineElider::elide(description, about->font(), std::max(kTextWidth, m_content->width()), 6));
    }
    if (m_joinError) {
        column->addSpacing(12);
        text(*m_joinError, 14, QFont::Normal, c.danger, QStringLiteral("join-error"));
    }
    column->addSpacing(16);
    auto *button = new QPushButton(m_joining ? QString() : joinButtonLabel(p), m_content);
    if (m_joining) {
        // A small turning circle stands for the label while the join runs.
        auto *inside = new QHBoxLayout(button);
        inside->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new ViewerSpinner(18, Qt::white, button);
        spinner->setObjectName(QStringLiteral("join-spinner"));
        inside->addWidget(spinner, 0, Qt::AlignCenter);
    }
    button->setObjectName(QStringLiteral("join-button"));
    // The visible label is empty during the join, so the accessible name keeps telling what the
    // button does.
    button->setAccessibleName(joinButtonLabel(p));
    button->setEnabled(!m_joining);
    // The theme's filled button.
    button->setProperty("kind", QStringLiteral("filled"));
    connect(button, &QPushButton::clicked, this,
            [this] { runDetached(join(), QStringLiteral("join"), QStringLiteral("join failed")); });
    column->addWidget(button);
    // The previous button went with the old content, so the new one has to be given the focus
    // again.
    button->setFocus();
    // The sheet takes the height its content needs, wrapped lines included:
    // its layout alone keeps the loading view's size. The new content is
    // shown first, as a hidden one counts for nothing.
    m_content->show();
    adjustSize();
}

QCoro::Task<> JoinChatSheet::load()
{
    // Without an invite code there is nothing to ask the server for; the preview was given to the
    // sheet instead.
    if (!m_inviteCode)
        co_return;
    // Clearing the error before the rebuild turns a retry from the error view back into the
    // loading view.
    m_loadError.reset();
    showState();
    AppScope *scope = AppScope::of(m_context ? m_context.data() : nullptr);
    QPointer<LinkService> links = scope ? scope->links() : nullptr;
    if (!links)
        co_return;
    try {
        m_preview = co_await whileAlive(this, links->previewInvite(*m_inviteCode));
    } catch (...) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        if (!refusal)
            throw;
        // For an invite code, a 404 means the link no longer leads anywhere; other refusals show
        // the server's own message.
        m_loadError = refusal->status == 404 ? QStringLiteral("This invite link is invalid or has expired.")
                                             : refusal->message;
    }
    showState();
}

QCoro::Task<> JoinChatSheet::join()
{
    // A second call while a join is running does nothing, so one join request is out at a time.
    if (!m_preview || m_joining)
        co_return;
    // The preview and the context are copied into locals because the sheet and its members may be
    // gone after accept() or after the wait.
    const ChatPreview p = *m_preview;
    QPointer<QWidget> context = m_context;
    // A member has nothing to join: the sheet closes and the chat opens without asking the server.
    if (p.isMember && p.chatId) {
        accept();
        if (context)
            PopupRouting::openChatFromPopup(context, *p.chatId);
        co_return;
    }
    AppScope *scope = AppScope::of(context ? context.data() : nullptr);
    QPointer<LinkService> links = scope ? scope->links() : nullptr;
    if (!links)
        co_return;
    // Set before the rebuild, so the new button comes up disabled with the spinner, and an error
    // from an earlier try disappears.
    m_joining = true;
    m_joinError.reset();
    showState();
    // The user can close the sheet during the join, and it deletes itself on closing. This pointer
    // then turns null and no member may be touched.
    QPointer<JoinChatSheet> self(this);
    try {
        const std::optional<Chat> chat = co_await links->join(p, m_inviteCode);
        if (!self)
            co_return;
        accept();
        // No chat in the answer means that the join now waits for an admin.
        if (!chat) {
            if (context)
                showSnackBar(context, QStringLiteral("Request sent. An admin will review it."), 4000);
            co_return;
        }
        if (context)
            PopupRouting::openChatFromPopup(context, (*chat)->id);
    } catch (...) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        if (!self)
            co_return;
        // Cleared before the rebuild, so the button gets its label back and can be pressed again;
        // the preview stays as it was.
        m_joining = false;
        if (refusal)
            m_joinError = joinErrorFor(refusal->code, refusal->message);
        showState();
    }
}
