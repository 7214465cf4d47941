#include "features/groups/InviteLinksSection.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/actions/LinkQrDialog.h"
#include "features/groups/AdminScreen.h"
#include "features/groups/InviteSheet.h"
#include "features/thread/ClickTask.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/icons/Icons.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

InviteLinksSection::InviteLinksSection(QString chatId, bool channel, QWidget *parent)
    : QWidget(parent), m_chatId(std::move(chatId)), m_channel(channel)
{
    setObjectName(QStringLiteral("invite-links"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("invites failed"));
}

QPointer<GroupAdmin> InviteLinksSection::admin() const
{
    AppScope *scope = AppScope::of(const_cast<InviteLinksSection *>(this));
    return scope ? scope->groupAdmin() : nullptr;
}

void InviteLinksSection::failed(const std::exception_ptr &error, const QString &what)
{
    m_error = AdminScreen::failureText(error, QStringLiteral("Could not reach the server."), what);
    refresh();
}

QCoro::Task<> InviteLinksSection::load()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    m_error.reset();
    Settled<QList<Invite>> got = co_await settleWhileAlive(this, groups->invites(m_chatId, m_channel));
    if (!got.ok()) {
        failed(got.error, QStringLiteral("invites failed"));
        co_return;
    }
    m_invites = *got.value;
    refresh();
}

QCoro::Task<> InviteLinksSection::edit(std::optional<Invite> invite)
{
    const std::optional<JsonBody> body = co_await whileAlive(this, InviteSheet::ask(this, invite));
    QPointer<GroupAdmin> groups = admin();
    if (!body || !groups)
        co_return;
    Settled<Invite> done = co_await settleWhileAlive(
        this, invite ? groups->updateInvite(m_chatId, m_channel, invite->code, *body)
                     : groups->createInvite(m_chatId, m_channel, *body));
    if (!done.ok()) {
        failed(done.error, QStringLiteral("invite not saved"));
        co_return;
    }
    co_await load();
}

QCoro::Task<> InviteLinksSection::revoke(QString code)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    Settled<void> done = co_await settleWhileAlive(this, groups->revokeInvite(m_chatId, m_channel, code));
    if (!done.ok()) {
        failed(done.error, QStringLiteral("invite not revoked"));
        co_return;
    }
    co_await load();
}

QCoro::Task<> InviteLinksSection::showQr(QString code)
{
    co_await LinkQrDialog::show(this, QStringLiteral("Invite link copied."), GroupRules::inviteLink(code),
                                QStringLiteral("Invite QR code"));
}

void InviteLinksSection::setShowRevoked(bool on)
{
    m_showRevoked = on;
    refresh();
}

QString InviteLinksSection::subtitleOf(const Invite &invite)
{
    QStringList parts{invite.usesLabel()};
    if (invite.isRevoked) {
        parts.append(QStringLiteral("Revoked"));
    } else if (invite.isExpired) {
        parts.append(QStringLiteral("Expired"));
    } else if (invite.isExhausted) {
        parts.append(QStringLiteral("Used up"));
    } else if (invite.expiresAt) {
        const QDateTime at = QDateTime::fromString(*invite.expiresAt, Qt::ISODateWithMs).toLocalTime();
        if (at.isValid())
            parts.append(QStringLiteral("expires ") +
                         QLocale().toString(at.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ') +
                         clockTime(at));
    }
    if (invite.requestsApproval)
        parts.append(QStringLiteral("needs approval"));
    return parts.join(QStringLiteral(" · "));
}

QWidget *InviteLinksSection::tile(const Invite &invite)
{
    const bool dead = invite.isRevoked || invite.isExpired || invite.isExhausted;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("invite-") + invite.code);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 8, 8);
    const QString title = invite.name && !invite.name->isEmpty() ? *invite.name : invite.code;
    QWidget *text = SettingsRow::textColumn(title, subtitleOf(invite), colors().text, nullptr, row);
    if (!invite.name || invite.name->isEmpty())
        if (auto *first = text->findChild<QLabel *>())
            first->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (dead)
        for (QLabel *label : text->findChildren<QLabel *>())
            if (label->text() == subtitleOf(invite))
                label->setStyleSheet(
                    QStringLiteral("color: %1; font-size: 13px;").arg(colors().danger.name()));
    layout->addWidget(text, 1);
    row->setAccessibleName(title);
    if (invite.isRevoked)
        return row;
    const Invite kept = invite;
    auto *qr = new QToolButton(row);
    qr->setObjectName(QStringLiteral("invite-qr-") + invite.code);
    qr->setIcon(Icons::icon(QStringLiteral("frames"), colors().textMuted));
    qr->setToolTip(QStringLiteral("Show QR code"));
    qr->setAccessibleName(qr->toolTip());
    qr->setAutoRaise(true);
    connect(qr, &QToolButton::clicked, this, [this, kept] {
        runFromClick(this, showQr(kept.code), QStringLiteral("groups"), QStringLiteral("qr failed"));
    });
    layout->addWidget(qr);
    auto *more = new QToolButton(row);
    more->setObjectName(QStringLiteral("invite-menu-") + invite.code);
    more->setIcon(Icons::icon(QStringLiteral("more"), colors().textMuted));
    more->setToolTip(QStringLiteral("More"));
    more->setAccessibleName(QStringLiteral("More for ") + title);
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    menu->addAction(QStringLiteral("Edit"), this, [this, kept] {
        runFromClick(this, edit(kept), QStringLiteral("groups"), QStringLiteral("invite failed"));
    });
    menu->addAction(QStringLiteral("Revoke"), this, [this, kept] {
        runFromClick(this, revoke(kept.code), QStringLiteral("groups"), QStringLiteral("revoke failed"));
    });
    more->setMenu(menu);
    layout->addWidget(more);
    // A tap on the tile edits it (an expired or used-up one too).
    row->setCursor(Qt::PointingHandCursor);
    row->installEventFilter(this);
    row->setProperty("inviteCode", invite.code);
    return row;
}

bool InviteLinksSection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_invites) {
        const QString code = watched->property("inviteCode").toString();
        for (const Invite &invite : *m_invites)
            if (invite.code == code && !invite.isRevoked) {
                runFromClick(this, edit(invite), QStringLiteral("groups"), QStringLiteral("invite failed"));
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

void InviteLinksSection::refresh()
{
    QList<QWidget *> rows{AdminScreen::tapRow(
        QStringLiteral("new-invite"), QStringLiteral("link"), QStringLiteral("New invite"), {},
        [this] {
            runFromClick(this, edit(std::nullopt), QStringLiteral("groups"), QStringLiteral("invite failed"));
        },
        false)};
    if (!m_invites) {
        rows.append(m_error ? static_cast<QWidget *>(
                                  new ErrorStateView(QStringLiteral("Couldn’t load the links."),
                                                     [this] {
                                                         runDetached(load(), QStringLiteral("groups"),
                                                                     QStringLiteral("invites failed"));
                                                     }))
                            : new LoadingState(QStringLiteral("Loading links…")));
    } else {
        QList<Invite> revoked;
        int active = 0;
        for (const Invite &invite : *m_invites) {
            if (invite.isRevoked) {
                revoked.append(invite);
                continue;
            }
            rows.append(tile(invite));
            ++active;
        }
        if (active == 0)
            rows.append(new EmptyStateView(QStringLiteral("No active invite links.")));
        if (!revoked.isEmpty()) {
            rows.append(AdminScreen::tapRow(
                QStringLiteral("invite-revoked"), QStringLiteral("link"),
                m_showRevoked ? QStringLiteral("Hide revoked links")
                              : QStringLiteral("Revoked links (%1)").arg(revoked.size()),
                {}, [this] { setShowRevoked(!m_showRevoked); }, false));
            if (m_showRevoked)
                for (const Invite &invite : revoked)
                    rows.append(tile(invite));
        }
    }
    auto *section = new SettingsSection({QStringLiteral("Invite links"),
                                         {},
                                         std::nullopt,
                                         m_invites ? m_error.value_or(QString()) : QString()},
                                        rows);
    if (m_shown) {
        m_layout->removeWidget(m_shown);
        m_shown->hide();
        m_shown->setParent(nullptr);
        m_shown->deleteLater();
    }
    m_shown = section;
    m_layout->addWidget(section);
}
