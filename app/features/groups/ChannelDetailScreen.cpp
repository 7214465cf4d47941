/*
 * Builds the info and management page of one channel on top of ChatInfoPage. The constructor
 * prepares the tab widgets that outlive redraws and queues load(), which fetches the chat, its
 * subscribers and similar channels one after another. The base class's refresh() then calls
 * buildView() or buildEdit(), and these draw from m_chat, m_model, m_similar, m_archive and
 * m_joiningId. Clicks start coroutines such as setSwitch() and joinSimilar(), which talk to
 * GroupAdmin, store the outcome in those fields and redraw. The build methods dereference m_chat
 * without a check, so they must run through refresh(), which reaches them once a chat is there.
 */
#include "features/groups/ChannelDetailScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/channels/ChannelAnalyticsScreen.h"
#include "features/channels/CommunityTile.h"
#include "features/groups/BannedUsersScreen.h"
#include "features/groups/ChatReportsScreen.h"
#include "features/groups/InviteLinksSection.h"
#include "features/groups/MemberListView.h"
#include "features/groups/ReactionSettingsScreen.h"
#include "features/groups/RecentActionsScreen.h"
#include "features/profile/ProfileTabs.h"
#include "features/stories/NewStoryScreen.h"
#include "features/thread/ClickTask.h"
#include "models/GroupMembersModel.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace ChannelPageParts {

constexpr auto kChannelArea = "channels";

QString channelArea()
{
    return QString::fromLatin1(kChannelArea);
}

// The texts are matched to the fields of Words by position, so their order here must follow the
// struct. "Unsubscribe from " keeps its trailing space because leave() appends the quoted name and
// a question mark: Unsubscribe from "News"?
ChatInfoPage::Words channelWords()
{
    return {
        QStringLiteral("channel"),
        QStringLiteral("Loading channel…"),
        QStringLiteral("Channel info"),
        QStringLiteral("Edit channel"),
        QStringLiteral("Channel name"),
        QStringLiteral("subscriber"),
        QStringLiteral("Unsubscribe"),
        QStringLiteral("Unsubscribe from "),
        QStringLiteral("You'll stop seeing its posts."),
        QStringLiteral(
            "The channel and every post in it are removed for all its subscribers. This cannot be undone."),
        QStringLiteral("channel")};
}

} // namespace ChannelPageParts

using namespace ChannelPageParts;

// The tab widget and its layout are made once here; buildSubscribersTab() later replaces what is
// inside them, so the ProfileTabs around them survives each redraw.
ChannelDetailScreen::ChannelDetailScreen(QString chatId, QWidget *parent)
    : ChatInfoPage(std::move(chatId), channelWords(), parent)
{
    setObjectName(QStringLiteral("channel-detail-screen"));
    m_list->setObjectName(QStringLiteral("channel-subscribers"));
    m_subscribersTab = new QWidget;
    auto *tabColumn = new QVBoxLayout(m_subscribersTab);
    tabColumn->setContentsMargins(0, 8, 0, 0);
    tabColumn->setSpacing(12);
    m_tabs = new ProfileTabs(m_chatId, QStringLiteral("Subscribers"), m_subscribersTab, this);
    m_tabs->hide();
    // Without this, refresh() would delete the tabs together with the old column they were placed
    // in.
    keep(m_tabs);
    refresh();
    // load() runs from the event loop, when the constructor has finished. With the page as the
    // timer's context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this,
                       [this] { runDetached(load(), channelArea(), QStringLiteral("load failed")); });
}

// Answers false until a chat has loaded, so callers can ask for a right without checking m_chat
// first.
bool ChannelDetailScreen::has(const QString &right) const
{
    return m_chat && m_chat->hasRight(right);
}

bool ChannelDetailScreen::canEdit() const
{
    // The channel's pencil follows the admin right, not a member permission.
    return has(QStringLiteral("change_info"));
}

// Prefers the count sent with the chat and falls back to the number of subscribers loaded into the
// model. With a count of 1200 and 50 loaded rows the answer is 1200. The base class's leave() also
// uses it, to tell whether an owner is alone.
qint64 ChannelDetailScreen::memberCount() const
{
    return m_chat && (*m_chat)->memberCount ? *(*m_chat)->memberCount : m_model->members().size();
}

// Sends three requests in turn and changes the shown data after all of them have ended, so a
// failure halfway leaves the previous chat, subscribers and suggestions in place. The service is
// held in a QPointer and checked again before each request, because it can go away during an
// await.
QCoro::Task<> ChannelDetailScreen::load()
{
    QPointer<GroupAdmin> groups = admin();
    m_loading = true;
    m_error.reset();
    refresh();
    // Numbered before the request goes out: a local change made while the answer is under way then
    // gets a higher stamp, and takeChat() puts it back on top of the answer.
    const quint64 read = beginChatRead();
    try {
        if (!groups)
            ServerFailure::raiseUnreachable();
        const Chat chat = co_await whileAlive(this, groups->getChat(m_chatId));
        if (!groups)
            ServerFailure::raiseUnreachable();
        const QList<GroupMember> subscribers = co_await whileAlive(this, groups->subscribers(m_chatId));
        QList<SimilarChannel> similar;
        // A refused suggestion list leaves it empty; anything else ends the load.
        if (!groups)
            ServerFailure::raiseUnreachable();
        // Settled hands the error back as a value, so a refusal of this one list can be told apart
        // from the failures that the catch blocks below deal with.
        Settled<QList<SimilarChannel>> found =
            co_await settleWhileAlive(this, groups->similarChannels(m_chatId));
        if (found.ok())
            similar = *found.value;
        else if (!ServerFailure::messageOf(found.error))
            std::rethrow_exception(found.error);
        // A newer answer shown meanwhile stays: the page goes on with it.
        takeChat(read, chat);
        // Reads m_chat and not the local chat, since takeChat() may have refused this answer or
        // laid local changes over it. m_chat is filled in both cases: a refusal means that a later
        // read has already been shown.
        m_model->setChat(*m_chat);
        m_model->setFirstPage(subscribers, std::nullopt);
        m_similar = similar;
        refillFields(*m_chat);
    } catch (const OwnerGone &) {
        // The page no longer exists at this point, so its members must not be touched. The
        // catch-all below would write m_error into it.
        throw;
    } catch (...) {
        // m_chat is left as it was. After a failed reload the old page is drawn with an error
        // line; after a failed first load refresh() shows the error view with its retry.
        m_error = failureText(std::current_exception(), QStringLiteral("channel not loaded"));
    }
    m_loading = false;
    refresh();
    // The archive is read after the page is drawn, so a slow answer does not hold the page back.
    // This also happens after a failed reload, if an earlier chat is still there.
    if (m_chat)
        runDetached(loadStories(), channelArea(), QStringLiteral("stories failed"));
}

// Reads the story archive for admins who may post and returns quietly for the others. A failure
// keeps the archive read before and shows no error on the page.
QCoro::Task<> ChannelDetailScreen::loadStories()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups || !has(QStringLiteral("post_messages")))
        co_return;
    Settled<QList<Story>> stories = co_await settleWhileAlive(this, groups->storyArchive(m_chatId));
    if (!stories.ok()) {
        // Called for its log line; the returned text is dropped. Refusals that carry a server
        // message are not logged.
        if (!ServerFailure::messageOf(stories.error))
            failureText(stories.error, QStringLiteral("story archive failed"));
        co_return;
    }
    m_archive = *stories.value;
    // In edit mode a redraw would rebuild the column around the field being typed in. While a load
    // runs, its own closing refresh() will show the new archive.
    if (!editing() && !loading())
        refresh();
}

// ---- view mode -----------------------------------------------------------------------------

void ChannelDetailScreen::buildView(QVBoxLayout *column)
{
    column->addWidget(buildHead(countOf(memberCount(), QStringLiteral("subscriber"))));
    column->addWidget(buildQuickActions());
    // Refills m_subscribersTab, which m_tabs has held since the constructor, so the returned
    // pointer is not needed here.
    buildSubscribersTab();
    // refresh() hid the tabs when it took them out of the old column, so they have to be shown
    // again.
    m_tabs->setVisible(true);
    column->addWidget(m_tabs);
}

// Empties the tab and fills it anew from the current state. The link, management, settings, invite
// and similar sections each have their own condition, while the subscribers and the last section
// are there each time.
QWidget *ChannelDetailScreen::buildSubscribersTab()
{
    m_list->hide();
    // The list sits inside the section from the previous draw. It must move to the page before the
    // loop below, or it would be deleted along with that section.
    m_list->setParent(this);
    QLayout *tab = m_subscribersTab->layout();
    // takeAt() hands over the layout item but does not free the widget it points to, so both need
    // a delete.
    while (QLayoutItem *item = tab->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Chat &chat = *m_chat;
    QString footer = standingLine();
    // A chat without a visibility adds neither the word nor its separator. With "public" the
    // footer is the standing line followed by " · public".
    if (const QString visibility = chat->more().visibility.value_or(QString()); !visibility.isEmpty())
        footer += QStringLiteral(" · ") + visibility;
    QWidget *body = nullptr;
    if (m_model->members().isEmpty()) {
        body = new EmptyStateView(QStringLiteral("No subscribers."));
        body->setMinimumHeight(140);
    } else {
        m_list->show();
        body = m_list;
    }
    auto *subscribers = new SettingsSection({{}, footer}, {body});
    subscribers->setObjectName(QStringLiteral("subscribers-section"));
    tab->addWidget(subscribers);
    // The link section is optional: a null pointer means there is nothing to add.
    if (QWidget *link = buildPublicLink())
        tab->addWidget(link);
    // Management and settings depend on being staff, whereas the invite links below depend on
    // their own right.
    if (GroupRules::isStaff(chat)) {
        tab->addWidget(buildManagement());
        tab->addWidget(buildSettings());
    }
    if (has(QStringLiteral("invite_users")))
        tab->addWidget(new InviteLinksSection(m_chatId, true));
    if (!m_similar.isEmpty())
        tab->addWidget(buildSimilar());
    tab->addWidget(buildLastSection(
        QStringLiteral("Unsubscribe"), QStringLiteral("Delete channel"),
        QStringLiteral("Deleting removes the channel for everyone, with its posts. This cannot be undone.")));
    return m_subscribersTab;
}

// Collects the rows for staff. Recent actions and analytics appear for all of them; the rows
// between depend on a right or on GroupRules. Screens are opened with false, so closing one does
// not reload this page by itself.
QWidget *ChannelDetailScreen::buildManagement()
{
    const Chat &chat = *m_chat;
    QList<QWidget *> rows{settingsRow(QStringLiteral("recent-actions"), QStringLiteral("clock"),
                                      QStringLiteral("Recent actions"),
                                      QStringLiteral("What happened here in the last 48 hours."),
                                      [this] { openScreen(new RecentActionsScreen(m_chatId), false); })};
    if (GroupRules::canSeeReports(chat))
        rows.append(ChatReportsScreen::reportsRow(this, chat));
    if (has(QStringLiteral("change_info"))) {
        const std::optional<ReactionSettings> &reactions = chat->more().reactionSettings;
        // Missing settings count as "all". For any mode other than "all" and "none" the allowed
        // reactions are listed with spaces between, so a list of A and B reads "A B".
        const QString line =
            !reactions || reactions->mode == QLatin1String("all") ? QStringLiteral("All reactions")
            : reactions->mode == QLatin1String("none")            ? QStringLiteral("Off")
                                                                  : reactions->allowed.join(QLatin1Char(' '));
        rows.append(settingsRow(QStringLiteral("reaction-settings"), QStringLiteral("emoji"),
                                QStringLiteral("Reactions"), line, [this] { openReactionSettings(); }));
    }
    if (has(QStringLiteral("ban_users")))
        rows.append(settingsRow(QStringLiteral("banned-users"), QStringLiteral("block"),
                                QStringLiteral("Banned users"), QStringLiteral("Removed and kept out"),
                                [this] { openScreen(new BannedUsersScreen(m_chatId, true), false); }));
    if (has(QStringLiteral("post_messages"))) {
        rows.append(settingsRow(
            QStringLiteral("add-channel-story"), QStringLiteral("plus"), QStringLiteral("Add story"),
            QStringLiteral("Shown to subscribers for 24 hours, as the channel."),
            [this] {
                // The channel posts as itself, so the composer needs its id
                // and the title it shows while posting.
                auto *story = new NewStoryScreen(
                    m_chat ? std::optional<QString>((*m_chat)->id) : std::nullopt,
                    m_chat ? std::optional<QString>(m_chat->title()) : std::nullopt, false);
                QPointer<ChannelDetailScreen> self(this);
                // The composer's destruction is the signal to read the archive again, whether or
                // not a story was posted. The guarded pointer covers a page that is gone by then.
                connect(story, &QObject::destroyed, this, [self] {
                    if (self)
                        runDetached(self->loadStories(), channelArea(), QStringLiteral("stories failed"));
                });
                openScreen(story, false);
            },
            false));
        rows.append(settingsRow(
            QStringLiteral("channel-story-archive"), QStringLiteral("archive"),
            QStringLiteral("Archived stories"),
            m_archive ? QString::number(m_archive->size()) + QStringLiteral(" expired")
                      : QStringLiteral("The ones that have expired."),
            [this] { runFromClick(this, showArchive(), channelArea(), QStringLiteral("archive failed")); }));
    }
    rows.append(settingsRow(QStringLiteral("channel-analytics"), QStringLiteral("info"),
                            QStringLiteral("Analytics"), QStringLiteral("Subscribers, posts, views"),
                            [this] { openScreen(new ChannelAnalyticsScreen(m_chatId), false); }));
    return new SettingsSection({QStringLiteral("Management")}, rows);
}

// Puts the community tile first, if there is one for this chat, and then the four switches for
// admins who may change the info.
QWidget *ChannelDetailScreen::buildSettings()
{
    const Chat &chat = *m_chat;
    QList<QWidget *> rows;
    if (CommunityTile::shownFor(chat))
        rows.append(communityTile());
    if (has(QStringLiteral("change_info"))) {
        // One row of the table below. key is the widget's object name, written with hyphens; field
        // is the name that setSwitch() compares, written with underscores. The two must not be
        // swapped.
        struct Switch {
            QString key;
            QString field;
            QString title;
            QString subtitle;
            bool value;
        };
        const bool direct = chat->directMessages.value_or(false);
        const QList<Switch> switches{
            {QStringLiteral("direct-messages"), QStringLiteral("direct_messages"),
             QStringLiteral("Direct messages"),
             direct ? QStringLiteral(
                          "Subscribers can message the channel. Admins who can post answer as the channel.")
                    : QStringLiteral("Let subscribers message the channel privately."),
             direct},
            {QStringLiteral("sign-messages"), QStringLiteral("sign_messages"),
             QStringLiteral("Sign messages"),
             QStringLiteral(
                 "Posts carry the name of the admin who wrote them. Posts already published keep whatever "
                 "they were sent with."),
             chat->signMessages.value_or(false)},
            {QStringLiteral("comments-enabled"), QStringLiteral("comments_enabled"),
             QStringLiteral("Comments on posts"),
             QStringLiteral("Subscribers can reply under a post. They still cannot post."),
             chat->commentsEnabled},
            {QStringLiteral("protected-content"), QStringLiteral("protected_content"),
             QStringLiteral("Restrict saving content"),
             QStringLiteral("Subscribers can't copy, forward, save or share posts from this channel."),
             chat->protectedContent},
        };
        for (const Switch &s : switches) {
            SettingsSwitchRow::Options options;
            options.title = s.title;
            options.subtitle = s.subtitle;
            options.value = s.value;
            // The field name is copied into the handler because the table of switches is local and
            // gone by the time somebody toggles one.
            options.onChanged = [this, field = s.field](bool on) {
                runFromClick(this, setSwitch(field, on), channelArea(), QStringLiteral("switch failed"));
            };
            auto *made = new SettingsSwitchRow(options);
            made->setObjectName(s.key);
            made->setAccessibleName(s.title);
            rows.append(made);
        }
    }
    return new SettingsSection({QStringLiteral("Settings")}, rows);
}

// Draws one line per suggested channel. m_joiningId decides how each line ends: the channel being
// joined gets a spinner, the others a button.
QWidget *ChannelDetailScreen::buildSimilar()
{
    QList<QWidget *> rows;
    for (const SimilarChannel &channel : std::as_const(m_similar)) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("similar-") + channel.id);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(16, 8, 16, 8);
        h->addWidget(new ChatAvatar({channel.avatarUrl, channel.name, channel.id}, 20, line));
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel(channel.name, line);
        name->setTextFormat(Qt::PlainText);
        name->setFont(AppTheme::font(15, QFont::Medium));
        texts->addWidget(name);
        QString about = countOf(channel.subscriberCount, QStringLiteral("subscriber"));
        // Takes the first line of the trimmed description: "News\nEvery day" adds " · News". A
        // blank description adds nothing.
        if (const QString d = channel.description.value_or(QString()).trimmed(); !d.isEmpty())
            about += QStringLiteral(" · ") + d.section(QLatin1Char('\n'), 0, 0);
        // One line, cut with an ellipsis however long the description.
        auto *sub = new ElidedLabel(about, Qt::ElideRight, line);
        sub->setObjectName(QStringLiteral("similar-about-") + channel.id);
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        if (m_joiningId == channel.id) {
            auto *spinner = new ProgressIndicator(line);
            spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
            spinner->setObjectName(QStringLiteral("joining-") + channel.id);
            spinner->setAccessibleName(QStringLiteral("Joining ") + channel.name);
            h->addWidget(spinner);
        } else {
            auto *join = new QPushButton(QStringLiteral("Join"), line);
            join->setObjectName(QStringLiteral("join-") + channel.id);
            join->setAccessibleName(QStringLiteral("Join ") + channel.name);
            // One join at a time: joinSimilar() ignores a second call while the first runs, so the
            // other buttons are disabled until it ends.
            join->setEnabled(!m_joiningId);
            // The channel is captured by value, as load() replaces the list that the loop variable
            // refers into.
            connect(join, &QPushButton::clicked, this, [this, channel] {
                runFromClick(this, joinSimilar(channel), channelArea(), QStringLiteral("join failed"));
            });
            h->addWidget(join);
        }
        rows.append(line);
    }
    return new SettingsSection(
        {QStringLiteral("Similar channels"), QStringLiteral("Public channels the people here also joined.")},
        rows);
}

// ---- edit mode and actions ---------------------------------------------------------------------

void ChannelDetailScreen::buildEdit(QVBoxLayout *column)
{
    // true adds the welcome message to the name and description fields.
    buildEditFields(column, true);
}

// Saves one switch and then fetches the chat again to show the stored state. The parameters are
// taken by value so that they live in the coroutine across its awaits. On failure the final
// refresh() draws the switch from the unchanged m_chat, with the error above.
QCoro::Task<> ChannelDetailScreen::setSwitch(QString key, bool on)
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups)
        co_return;
    try {
        if (key == QLatin1String("direct_messages")) {
            co_await whileAlive(this, groups->setDirectMessages(m_chatId, on));
        } else {
            GroupAdmin::ControlsChange change;
            // The last branch takes whatever name is left over, so a further switch needs its own
            // branch before it, or it would change content protection.
            if (key == QLatin1String("sign_messages"))
                change.switches.signMessages = on;
            else if (key == QLatin1String("comments_enabled"))
                change.switches.commentsEnabled = on;
            else
                change.switches.protectedContent = on;
            co_await whileAlive(this, groups->changeControls(m_chatId, change));
        }
        if (!groups)
            ServerFailure::raiseUnreachable();
        // The switch moves only when the fresh chat arrives.
        const quint64 read = beginChatRead();
        takeChat(read, co_await whileAlive(this, groups->getChat(m_chatId)));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        m_error = failureText(std::current_exception(), QStringLiteral("switch not saved"));
    }
    refresh();
}

// Marks the channel as being joined, redraws, subscribes and then opens the chat that the server
// returned. The mark is cleared before the outcome is looked at, so a failed join gives the
// buttons back when setError() redraws.
QCoro::Task<> ChannelDetailScreen::joinSimilar(SimilarChannel channel)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups || m_joiningId)
        co_return;
    m_joiningId = channel.id;
    refresh();
    Settled<Chat> joined = co_await settleWhileAlive(this, groups->subscribeChannel(channel.id));
    m_joiningId.reset();
    if (!joined.ok()) {
        setError(failureText(joined.error, QStringLiteral("join failed")));
        co_return;
    }
    PopupRouting::openChatFromPopup(this, (*joined.value)->id, std::nullopt, std::nullopt, true);
}

// Reads the archive again before building the sheet. As loadStories() swallows its failures, the
// sheet then shows the list read earlier, or the empty heading if there is none.
QCoro::Task<> ChannelDetailScreen::showArchive()
{
    co_await loadStories();
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("story-archive-sheet"));
    // An archive that was never read and one with no stories look the same here.
    const bool empty = !m_archive || m_archive->isEmpty();
    const QString heading =
        empty ? QStringLiteral("Nothing has expired yet.") : QStringLiteral("Archived stories");
    sheet->setWindowTitle(heading);
    sheet->setAccessibleName(heading);
    sheet->setStyleSheet(DialogStyle::sheet());
    sheet->setMinimumWidth(360);
    auto *column = new QVBoxLayout(sheet);
    auto *title = new QLabel(heading, sheet);
    title->setFont(AppTheme::font(17, QFont::DemiBold));
    column->addWidget(title);
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    for (const Story &story : m_archive.value_or(QList<Story>())) {
        auto *line = new QWidget(list);
        auto *h = new QHBoxLayout(line);
        auto *icon = new QLabel(line);
        icon->setPixmap(Icons::pixmap(story.type == QLatin1String("text") ? QStringLiteral("document")
                                                                          : QStringLiteral("photo"),
                                      22, colors().accent, devicePixelRatioF()));
        h->addWidget(icon);
        auto *text = new QLabel(story.body.value_or(story.type), line);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        // Cuts a long text at two lines plus two spare pixels: a line spacing of 18 gives a height
        // of 38.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        h->addWidget(text, 1);
        h->addWidget(new QLabel(QString::number(story.viewCount) + QStringLiteral(" views"), line));
        rows->addWidget(line);
    }
    // Takes up the spare height, so that a short list stays at the top and is not spread over the
    // sheet.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    co_await whileAlive(this, SheetDialog::run(sheet));
}
