/*
 * Draws one settings row for the chat's community and runs the steps that change it. A tap opens
 * the community's page, or the chooser while the chat has none; the pencil opens the chooser too.
 * The chooser ends in set, directly or through create, and set sends the change, updates the
 * tile's own copy of the chat and calls the callback. m_working is raised only during that
 * request, and rebuild turns it and the chat into widgets, so a change to either must be followed
 * by rebuild.
 */
#include "features/channels/CommunityTile.h"

#include "core/Async.h"
#include "features/channels/ChannelServiceOf.h"
#include "features/channels/CommunityNameDialog.h"
#include "features/channels/CommunityScreen.h"
#include "features/groups/AdminScreen.h"
#include "services/channels/ChannelService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

namespace CommunityTileParts {
// The chooser returns one string for any row, so these two share the value space of the community
// ids. The comparisons in choose rely on no community having such an id.
const QString kTileArea = QStringLiteral("community");
const QString kNew = QStringLiteral(":new");
const QString kLeave = QStringLiteral(":leave");

} // namespace CommunityTileParts

using namespace CommunityTileParts;

CommunityTile::CommunityTile(Chat chat, Changed changed, QWidget *parent)
    : QWidget(parent), m_chat(std::move(chat)), m_changed(std::move(changed))
{
    setObjectName(QStringLiteral("community-tile"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    rebuild();
}

// Without a community the row is of use only to someone who can pick one, so a chat with neither a
// community nor the right gets no row.
bool CommunityTile::shownFor(const Chat &chat)
{
    return chat->more().community || chat.hasRight(QStringLiteral("change_info"));
}

QString CommunityTile::chatCount(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" chat") : QStringLiteral(" chats"));
}

bool CommunityTile::canChange() const
{
    return m_chat.hasRight(QStringLiteral("change_info"));
}

void CommunityTile::setChat(Chat chat)
{
    m_chat = std::move(chat);
    rebuild();
}

// Throws away the row and the pencil and makes them again from m_chat and m_working; nothing is
// patched in place.
void CommunityTile::rebuild()
{
    // takeAt hands the layout item to the caller, hence the delete; the spacing after the pencil
    // is an item with no widget. The widgets are hidden at once because deleteLater frees them
    // only back in the event loop, and until then the old row would show along with the new one.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    SettingsRow::Options options;
    options.icon = Icons::icon(QStringLiteral("group"), Qt::white);
    options.title = QStringLiteral("Community");
    options.subtitle =
        m_chat->more().community ? m_chat->more().community->name : QStringLiteral("Not in a community");
    options.busy = m_working;
    // The chevron stands only where the pencil doesn't, and both are gone while a request runs.
    options.chevron = !m_working && !canChange();
    options.onTap = [this] { tap(); };
    auto *row = new SettingsRow(options, this);
    row->setObjectName(QStringLiteral("community-row"));
    row->setAccessibleName(QStringLiteral("Community: ") + options.subtitle);
    m_layout->addWidget(row, 1);
    if (!m_working && canChange()) {
        auto *edit = new QToolButton(this);
        edit->setObjectName(QStringLiteral("change-community"));
        edit->setToolTip(QStringLiteral("Change community"));
        edit->setAccessibleName(QStringLiteral("Change community"));
        edit->setIcon(Icons::icon(QStringLiteral("pencil"), colors().textMuted));
        edit->setAutoRaise(true);
        edit->setFixedSize(40, 40);
        connect(edit, &QToolButton::clicked, this,
                [this] { runDetached(choose(), kTileArea, QStringLiteral("choose failed")); });
        m_layout->addWidget(edit);
        m_layout->addSpacing(8);
    }
}

void CommunityTile::tap()
{
    if (m_working)
        return;
    if (!m_chat->more().community) {
        runDetached(choose(), kTileArea, QStringLiteral("choose failed"));
        return;
    }
    AdminScreen::push(this, new CommunityScreen(m_chat->more().community->id));
}

QCoro::Task<> CommunityTile::choose()
{
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!channels || m_working)
        co_return;
    Settled<QList<Community>> listed = co_await settleWhileAlive(this, channels->myCommunities());
    if (!listed.ok()) {
        showSnackBar(this,
                     AdminScreen::failureText(listed.error, QStringLiteral("Could not reach the server."),
                                              QStringLiteral("communities")));
        co_return;
    }
    // An unset value here means the chat is in no community. It then equals no row's id, so no row
    // is checked and the one for taking the chat out is not added.
    const std::optional<QString> present =
        m_chat->more().community ? std::optional<QString>(m_chat->more().community->id) : std::nullopt;
    QList<SheetDialog::Row> rows;
    for (const Community &community : *listed.value)
        rows.append(
            {community.id, community.name,
             present == community.id ? QStringLiteral("check-circle-filled") : QStringLiteral("radio-off"),
             QStringLiteral("choose-community-") + community.id, chatCount(community.chatCount), false,
             present == community.id});
    rows.append(
        {kNew, QStringLiteral("New community…"), QStringLiteral("plus"), QStringLiteral("new-community")});
    if (present)
        rows.append({kLeave, QStringLiteral("Take it out of its community"), QStringLiteral("exit"),
                     QStringLiteral("leave-community")});
    const std::optional<QString> chosen =
        co_await whileAlive(this, SheetDialog::ask(this, QStringLiteral("Put it in a community of yours"),
                                                   rows, QStringLiteral("community-chooser")));
    // Closing the chooser or picking the checked community sends no request. With the chat in "a",
    // picking "a" ends here, picking "b" goes on to set("b"), and kLeave becomes
    // set(std::nullopt).
    if (!chosen || *chosen == present)
        co_return;
    if (*chosen == kNew)
        co_await create();
    else if (*chosen == kLeave)
        co_await set(std::nullopt);
    else
        co_await set(*chosen);
}

QCoro::Task<> CommunityTile::set(std::optional<QString> communityId)
{
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!channels)
        co_return;
    // Raised before the request and followed by a rebuild, so the row turns busy, the pencil goes
    // and tap does nothing until the answer is in.
    m_working = true;
    rebuild();
    Settled<std::optional<ChatCommunity>> done =
        co_await settleWhileAlive(this, channels->setChatCommunity(m_chat->id, communityId));
    // Lowered before the result is looked at, so success and failure both reach the last rebuild
    // with an idle row. A failure leaves m_chat as it was and the row shows the old community
    // again.
    m_working = false;
    if (done.ok()) {
        Chat::Changes changes;
        // The service's answer is what gets stored, not the id that was asked for. An empty answer
        // sets clearCommunity, so the copy is told outright to drop its community.
        changes.community = *done.value;
        changes.clearCommunity = !*done.value;
        m_chat = m_chat.copyWith(changes);
        if (m_changed)
            m_changed(*done.value);
    } else {
        showSnackBar(this, AdminScreen::failureText(done.error, QStringLiteral("Could not reach the server."),
                                                    QStringLiteral("set community")));
    }
    rebuild();
}

QCoro::Task<> CommunityTile::create()
{
    const std::optional<QString> typed = co_await whileAlive(
        this, CommunityNameDialog::ask(this, {QStringLiteral("New community"), QString(),
                                              QStringLiteral("new-community-name"),
                                              QStringLiteral("create-community"), QStringLiteral("Create")}));
    // A cancelled dialog and a name of blanks both end as an empty string and stop below; " Team "
    // is sent as "Team".
    const QString name = typed.value_or(QString()).trimmed();
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (name.isEmpty() || !channels)
        co_return;
    Settled<Community> made = co_await settleWhileAlive(this, channels->createCommunity(name));
    if (!made.ok()) {
        showSnackBar(this, AdminScreen::failureText(made.error, QStringLiteral("Could not reach the server."),
                                                    QStringLiteral("create community")));
        co_return;
    }
    // Creating a community doesn't put the chat in it; that is a second request, which needs the
    // id the first one returned.
    co_await set(made.value->id);
}
