/*
 * Carries what the info pages of groups and channels share, while the derived page supplies the
 * wording, load() and the content of both modes. Chats from the server enter through takeChat(),
 * which orders them by m_clock and lays local changes that they may lack over them. refresh()
 * turns the current state into a loading view, an error view or a newly built column. Actions are
 * coroutines that ask GroupAdmin, then store a chat or an error and redraw; after an await they
 * must expect the service to be gone. Widgets that outlive a redraw have to be registered with
 * keep().
 */
#include "features/groups/ChatInfoPage.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/text/TimeTexts.h"
#include "features/actions/DeleteDialogs.h"
#include "features/attach/PhotoPicking.h"
#include "features/channels/CommunityTile.h"
#include "features/groups/AdminRightsScreen.h"
#include "features/groups/AdminScreen.h"
#include "features/groups/BanDialog.h"
#include "features/groups/ConfirmModeration.h"
#include "features/groups/MemberListView.h"
#include "features/groups/MemberTagsDialog.h"
#include "features/groups/PublicUsernameScreen.h"
#include "features/groups/ReactionSettingsScreen.h"
#include "features/groups/TransferDialog.h"
#include "features/profile/ProfileBlocks.h"
#include "features/profile/UserProfileScreen.h"
#include "features/thread/ClickTask.h"
#include "features/viewers/TappableAvatar.h"
#include "models/GroupMembersModel.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaUploader.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <tuple>

namespace ChatInfoParts {

constexpr auto kInfoArea = "groups";
// Shown for failures that carry no message meant for the user; failureText() logs their details
// instead.
const QString kGeneralFailure = QStringLiteral("Something went wrong. Check your connection and try again.");

// Used in the titles of the confirmations. A chat named News gives "News" with its quotes; a
// nameless channel gives "this channel", quoted as well.
QString quotedName(const Chat &chat, const QString &kind)
{
    const QString name = chat->name.value_or(QString());
    return QStringLiteral("\"") + (name.isEmpty() ? QStringLiteral("this ") + kind : name) +
           QStringLiteral("\"");
}

// Makes a missing text and a blank one equal, so that infoDirty() sees no difference between them.
QString trimmedOf(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

} // namespace ChatInfoParts

using namespace ChatInfoParts;

// Bases are initialised before members, so the title is read from words before words is moved into
// m_words. The body has to use m_words, because the parameter has been emptied by then.
ChatInfoPage::ChatInfoPage(QString chatId, Words words, QWidget *parent)
    : HomePage(words.viewTitle, parent), m_chatId(std::move(chatId)), m_words(std::move(words))
{
    // Prepares an edit field once for the life of the page. It starts hidden and is kept, so
    // buildEditFields() can place it and refresh() can take it back without losing the typed text.
    const auto named = [this](QWidget *edit, QWidget *input, const QString &hint, const QString &key) {
        edit->setObjectName(key);
        edit->setAccessibleName(hint);
        input->setAccessibleName(hint);
        edit->hide();
        keep(edit);
    };
    SectionTextField::Options name;
    name.hint = m_words.namePrompt;
    name.onChanged = [this](const QString &) { onFieldChanged(); };
    m_name = new SectionTextField(name, this);
    named(m_name, m_name->input(), name.hint, m_words.keyPrefix + QStringLiteral("-name"));
    // Description and welcome grow to two lines; the welcome message is
    // counted in the characters a person sees.
    const auto area = [this, &named](const QString &hint, const QString &key, int limit) {
        SectionTextArea::Options options;
        options.hint = hint;
        options.maxLength = limit;
        options.maxLines = 2;
        // A limit of 0, as for the description, shows no remaining count; the welcome message with
        // its 500 does.
        options.showRemaining = limit > 0;
        options.onChanged = [this](const QString &) { onFieldChanged(); };
        auto *edit = new SectionTextArea(options, this);
        named(edit, edit->input(), hint, key);
        return edit;
    };
    m_description =
        area(QStringLiteral("Description"), m_words.keyPrefix + QStringLiteral("-description"), 0);
    m_welcome = area(QStringLiteral("Welcome message"), m_words.keyPrefix + QStringLiteral("-welcome"), 500);

    auto *cancel = iconButton(QStringLiteral("close"), QStringLiteral("Cancel"),
                              m_words.keyPrefix + QStringLiteral("-edit-cancel"), this);
    connect(cancel, &QToolButton::clicked, this, &ChatInfoPage::stopEditing);
    cancel->hide();
    addLeading(cancel);
    // The order matters: buildBar() finds the cancel button as the first entry and the container
    // for Save or the pencil as the last.
    m_barActions.append(cancel);
    auto *actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("info-page-actions"));
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    addAction(actions);
    m_barActions.append(actions);

    AppScope *scope = AppScope::of(this);
    // Outside an AppScope the model is made without a store.
    m_model = new GroupMembersModel(scope ? scope->store() : nullptr, this);
    m_list = new MemberListView(m_model);
    m_list->setAccessibleName(m_words.kind == QLatin1String("channel") ? QStringLiteral("Subscribers")
                                                                       : QStringLiteral("Members"));
    // In a channel a click on a subscriber opens nothing, whoever it is; profiles open from a
    // group's list.
    connect(m_list, &MemberListView::memberOpened, this, [this](const QString &userId) {
        // My own row opens nothing.
        if (m_words.kind != QLatin1String("channel") && userId != m_model->myId())
            runFromClick(this, openUserProfile(this, userId), QString::fromLatin1(kInfoArea),
                         QStringLiteral("profile failed"));
    });
    connect(m_list, &MemberListView::menuRequested, this, &ChatInfoPage::openMemberMenu);

    // The stack holds the scroll area for good. refresh() lays a loading or error view over it or
    // brings it back to the front.
    m_stack = new StateStack(this);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(m_words.keyPrefix + QStringLiteral("-info-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_stack->addWidget(m_scroll);
    setBody(m_stack);
}

// Returns null outside an AppScope. Callers keep the result in a QPointer, because it may be
// deleted while they wait. The const_cast is there because the lookup takes a non-const widget.
GroupAdmin *ChatInfoPage::admin() const
{
    AppScope *scope = AppScope::of(const_cast<ChatInfoPage *>(this));
    return scope ? scope->groupAdmin() : nullptr;
}

// Registers a widget that refresh() must move back to the page before the old column is deleted.
void ChatInfoPage::keep(QWidget *widget)
{
    m_kept.append(widget);
}

void ChatInfoPage::refillFields(const Chat &chat)
{
    m_name->setText(chat->name.value_or(QString()));
    m_description->setText(chat->more().description.value_or(QString()));
    m_welcome->setText(chat->more().welcomeMessage.value_or(QString()));
}

// Draws a number from the clock that also stamps local changes, so takeChat() can tell which came
// first. Call it before sending the request, not when the answer arrives.
quint64 ChatInfoPage::beginChatRead()
{
    return ++m_clock;
}

// Shows an answer unless a later read has been shown already, and returns whether it did. If reads
// 4 and 6 are out and 6 answers first, 4 is refused when it comes. A change confirmed at stamp 7
// is laid over the answer to read 6, which may lack it, and is dropped with the answer to read 8.
bool ChatInfoPage::takeChat(quint64 read, const Chat &answer)
{
    if (read < m_shownRead)
        return false;
    m_shownRead = read;
    // What the server took or refused before the read began is in the answer.
    m_changes.removeIf([read](const LocalChange &change) { return !change.pending && change.stamp < read; });
    Chat shown = answer;
    // Applied in the order in which they were made, so the later of two changes to one field wins.
    for (const LocalChange &change : std::as_const(m_changes))
        shown = shown.copyWith(change.changes);
    m_chat = shown;
    return true;
}

// For the chat that comes back from a save. Its number is drawn on arrival, so it outranks the
// reads still under way, and their older answers are refused. The settled local changes all have
// lower stamps and are dropped; pending ones are laid over it.
void ChatInfoPage::takeSavedChat(const Chat &saved)
{
    takeChat(beginChatRead(), saved);
}

// Shows a change before the server's chat contains it and remembers it for the answers to come.
// The returned id is what keepChange() and undoChange() expect. Without a chat the change is
// recorded all the same, and the next takeChat() applies it.
quint64 ChatInfoPage::changeChat(const Chat::Changes &changes, bool pending)
{
    const quint64 stamp = ++m_clock;
    // The id and the stamp start out equal. keepChange() later moves the stamp, while the id goes
    // on naming the change.
    m_changes.append({stamp, stamp, changes, pending});
    if (m_chat)
        m_chat = m_chat->copyWith(changes);
    return stamp;
}

// Call this when the server has accepted a pending change. The new stamp protects it from reads
// that began before the acceptance, and a read begun afterwards may clear it. An unknown id
// changes nothing.
void ChatInfoPage::keepChange(quint64 change)
{
    for (LocalChange &made : m_changes) {
        if (made.id == change) {
            made.stamp = ++m_clock;
            made.pending = false;
        }
    }
}

// Call this when the server has refused a change. Dropping the record is not enough, since m_chat
// already contains the change, so the old values come in as a change of their own and also cover
// answers that are under way.
void ChatInfoPage::undoChange(quint64 change, const Chat::Changes &undone)
{
    m_changes.removeIf([change](const LocalChange &made) { return made.id == change; });
    changeChat(undone);
}

// Picks the text to show: the server's own message first, then the reason a picked file was
// rejected, and otherwise the general sentence. In the last case the details go to the log under
// the name given in what.
QString ChatInfoPage::failureText(const std::exception_ptr &error, const QString &what) const
{
    if (const std::optional<QString> told = ServerFailure::messageOf(error))
        return *told;
    // A picked file that cannot go up (empty, too large) says why itself.
    if (const std::optional<QString> rejected = MediaValidationError::messageOf(error))
        return *rejected;
    QString text;
    try {
        // Thrown again so that currentExceptionText() has a current exception to read; the
        // catch-all keeps it from leaving this method.
        std::rethrow_exception(error);
    } catch (...) {
        text = currentExceptionText();
    }
    logLine(QString::fromLatin1(kInfoArea), what, text);
    return kGeneralFailure;
}

// Redraws the whole page, so state that the drawing depends on, such as m_deleting, must be up to
// date before the call.
void ChatInfoPage::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

void ChatInfoPage::onFieldChanged()
{
    // Only the Save check follows the typing; the fields keep their focus.
    buildBar();
}

// Tells whether there is something to save. Both sides are trimmed, so adding a space to the end
// of the name does not count. The welcome message is compared on pages that edit it.
bool ChatInfoPage::infoDirty() const
{
    if (!m_chat)
        return false;
    const Chat &chat = *m_chat;
    if (m_name->text().trimmed() != trimmedOf(chat->name) ||
        m_description->text().trimmed() != trimmedOf(chat->more().description))
        return true;
    return editsWelcome() && m_welcome->text().trimmed() != trimmedOf(chat->more().welcomeMessage);
}

// Fills the fields from the shown chat, which discards texts left over from an edit that was given
// up. Without a chat there is nothing to edit and the call does nothing.
void ChatInfoPage::startEditing()
{
    if (!m_chat)
        return;
    refillFields(*m_chat);
    m_error.reset();
    m_editing = true;
    refresh();
}

void ChatInfoPage::stopEditing()
{
    // The typed texts stay until the next start or load.
    m_editing = false;
    refresh();
}

// Closing takes two steps in edit mode: the first request returns to the view, the next one closes
// the page.
void ChatInfoPage::requestClose()
{
    if (m_editing)
        stopEditing();
    else
        PopupRouting::closeScreen(this);
}

void ChatInfoPage::closeEvent(QCloseEvent *event)
{
    // Asked to close from outside (a click beside its popup): in edit mode
    // the page stays and leaves edit mode, keeping what was typed.
    if (m_editing) {
        stopEditing();
        // An ignored close event keeps the widget open.
        event->ignore();
        return;
    }
    HomePage::closeEvent(event);
}

// Escape is used up here in edit mode. Passed on, it could reach a surrounding popup and close it
// along with the edit.
void ChatInfoPage::keyPressEvent(QKeyEvent *event)
{
    if (m_editing && event->key() == Qt::Key_Escape) {
        stopEditing();
        event->accept();
        return;
    }
    HomePage::keyPressEvent(event);
}

// Used after leaving or deleting the chat, when the screens about it have lost their purpose. The
// condition looks at the depth and not at the widget: from a depth of 3, two screens are popped
// and the first stays. Without a navigator nothing happens.
void ChatInfoPage::closeToFirst()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popUntil([navigator](QWidget *) { return navigator->depth() <= 1; });
}

// Brings the title, the back button and the actions in line with the current mode. It runs on each
// edit of a field as well as from refresh(), so it must not touch the fields or the column.
void ChatInfoPage::buildBar()
{
    // The loading state stands alone, without the bar; it comes back with
    // the page or the error.
    if (auto *bar = findChild<QWidget *>(QStringLiteral("home-page-bar"), Qt::FindDirectChildrenOnly))
        bar->setVisible(!m_loading);
    // Until a chat has loaded there is nothing to name: a failed first load
    // keeps a bar without a title.
    setTitle(!m_chat ? QString() : m_editing ? m_words.editTitle : m_words.viewTitle);
    setBackVisible(!m_editing);
    m_barActions.first()->setVisible(m_editing);
    QWidget *actions = m_barActions.last();
    QLayout *row = actions->layout();
    // The row is emptied on each call, so a pencil from view mode cannot stay beside the Save
    // check.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_loading || !m_chat)
        return;
    if (m_editing) {
        // The check gets an empty handler while nothing has changed or a save is running, so there
        // is nothing for a tap to start.
        auto *save = new AppBarCheck(m_saving,
                                     infoDirty() && !m_saving ? std::function<void()>([this] {
                                         runFromClick(this, saveInfo(), QString::fromLatin1(kInfoArea),
                                                      QStringLiteral("save failed"));
                                     })
                                                              : std::function<void()>(),
                                     QStringLiteral("Save"), actions);
        save->setObjectName(m_words.keyPrefix + QStringLiteral("-save"));
        row->addWidget(save);
    } else if (canEdit()) {
        QToolButton *pencil = iconButton(QStringLiteral("pencil"), QStringLiteral("Edit"),
                                         m_words.keyPrefix + QStringLiteral("-edit"), actions);
        connect(pencil, &QToolButton::clicked, this, &ChatInfoPage::startEditing);
        row->addWidget(pencil);
    }
}

// Redraws the page from its state. Loading wins over everything, then a missing chat gives the
// error view, and otherwise a new column is built and swapped in. The build methods can rely on
// m_chat because of this order.
void ChatInfoPage::refresh()
{
    buildBar();
    if (m_loading) {
        m_stack->showState(new LoadingState(m_words.loading));
        return;
    }
    if (!m_chat) {
        // The handler given to the error view runs load() again.
        m_stack->showState(new ErrorStateView(m_error.value_or(kGeneralFailure), [this] {
            runDetached(load(), QString::fromLatin1(kInfoArea), QStringLiteral("load failed"));
        }));
        return;
    }
    // The persistent pieces leave the old column before it goes.
    for (const QPointer<QWidget> &kept : std::as_const(m_kept)) {
        // The list holds guarded pointers, so a kept widget that was deleted elsewhere is skipped.
        if (kept) {
            kept->hide();
            kept->setParent(this);
        }
    }
    auto *content = new QWidget;
    content->setObjectName(m_words.keyPrefix + QStringLiteral("-info-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 32);
    column->setSpacing(12);
    // With a chat at hand an error becomes a line above the content, and the page stays usable.
    if (m_error) {
        auto *line = new QLabel(*m_error, content);
        line->setObjectName(m_words.keyPrefix + QStringLiteral("-error"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setContentsMargins(16, 0, 16, 0);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(colors().danger.name()));
        column->addWidget(line);
    }
    if (m_editing)
        buildEdit(column);
    else
        buildView(column);
    column->addStretch(1);
    // The position is read before the old column is taken out, because the scroll range changes
    // with the widget. It is set again below, and the scroll bar limits it if the new column is
    // shorter.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // takeWidget() gives the old column back to the caller. Left in place, it would be deleted at
    // once by setWidget().
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(ProfileBlocks::infoPageWidth(content));
    m_content = content;
    if (old)
        old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    m_stack->showState(nullptr, m_scroll);
}

// Makes the section for the public link and passes on whether the user may change the info.
QWidget *ChatInfoPage::buildPublicLink()
{
    QPointer<ChatInfoPage> self(this);
    return PublicLinkSection::make(
        this, *m_chat, m_chat->hasRight(QStringLiteral("change_info")), [self](const Chat &stored) {
            if (!self || !self->m_chat)
                return;
            Chat::Changes changes;
            // Takes over the three link fields and not the whole stored chat, so the rest of the
            // page keeps its state. Recorded through changeChat(), they also survive an answer
            // that was requested earlier.
            changes.publicName = Chat::PublicName{stored->more().publicLink, stored->more().username,
                                                  stored->more().visibility};
            self->changeChat(changes);
            self->refresh();
        });
}

// Covers the members loaded into the model, which may be fewer than memberCount() says.
QSet<QString> ChatInfoPage::loadedMemberIds() const
{
    QSet<QString> ids;
    if (m_model)
        for (const GroupMember &m : m_model->members())
            ids.insert(m.user.id);
    return ids;
}

SettingsRow *ChatInfoPage::settingsRow(const QString &key, const QString &icon, const QString &title,
                                       const QString &subtitle, std::function<void()> tap, bool chevron)
{
    return AdminScreen::tapRow(key, icon, title, subtitle, std::move(tap), chevron);
}

// The dialog offers the members loaded so far. After a transfer the page loads again, because the
// owner flag decides which rows and rights it shows; a cancelled dialog changes nothing.
QCoro::Task<> ChatInfoPage::transferOwnership()
{
    if (!m_chat)
        co_return;
    const bool done = co_await whileAlive(this, TransferDialog::ask(this, *m_chat, m_model->members()));
    if (done)
        co_await load();
}

// Ends the page with the row for leaving. The owner also gets the transfer and delete rows and the
// footer that warns about deleting.
QWidget *ChatInfoPage::buildLastSection(const QString &leaveTitle, const QString &deleteTitle,
                                        const QString &ownerFooter)
{
    const bool owner = (*m_chat)->isOwner;
    QList<QWidget *> rows;
    if (owner)
        rows.append(settingsRow(QStringLiteral("transfer-ownership"), QStringLiteral("person"),
                                QStringLiteral("Transfer ownership"), {}, [this] {
                                    runFromClick(this, transferOwnership(), QString::fromLatin1(kInfoArea),
                                                 QStringLiteral("transfer failed"));
                                }));
    SettingsRow::Options leaving;
    leaving.icon = Icons::icon(QStringLiteral("exit"), Qt::white);
    leaving.iconColor = colors().danger;
    leaving.title = leaveTitle;
    leaving.destructive = true;
    leaving.chevron = false;
    leaving.onTap = [this] {
        runFromClick(this, leave(), QString::fromLatin1(kInfoArea), QStringLiteral("leave failed"));
    };
    auto *leaveRow = new SettingsRow(leaving);
    leaveRow->setObjectName(QStringLiteral("leave-") + m_words.kind);
    leaveRow->setAccessibleName(leaveTitle);
    rows.append(leaveRow);
    if (owner) {
        // Starts from the options of the leave row, so both share the danger colour, the
        // destructive style and the missing chevron; icon, title and tap are replaced.
        SettingsRow::Options removing = leaving;
        removing.icon = Icons::icon(QStringLiteral("delete"), Qt::white);
        // While the deletion runs the row says so and a second tap does nothing.
        removing.title = m_deleting ? QStringLiteral("Deleting…") : deleteTitle;
        removing.onTap = m_deleting ? std::function<void()>() : [this] {
            runFromClick(this, deleteChat(), QString::fromLatin1(kInfoArea), QStringLiteral("delete failed"));
        };
        auto *deleteRow = new SettingsRow(removing);
        deleteRow->setObjectName(QStringLiteral("delete-") + m_words.kind);
        deleteRow->setAccessibleName(removing.title);
        rows.append(deleteRow);
    }
    return new SettingsSection({{}, owner ? ownerFooter : QString()}, rows);
}

// Names the user's standing after the member count. Being the owner goes before a custom title,
// and a non-empty title before the plain role: an admin titled Editor reads "you are Editor".
QString ChatInfoPage::standingLine() const
{
    const Chat &chat = *m_chat;
    const QString role = chat->isOwner ? QStringLiteral("the owner")
                         : chat->more().myTitle && !chat->more().myTitle->isEmpty()
                             ? *chat->more().myTitle
                             : chat->myRole.value_or(QString());
    QString line = countOf(memberCount(), m_words.countNoun);
    // Without a role to name, that part and its separator stay out.
    if (!role.isEmpty())
        line += QStringLiteral(" · you are ") + role;
    return line;
}

QWidget *ChatInfoPage::buildHead(const QString &subtitle)
{
    const Chat &chat = *m_chat;
    const AppColors &c = colors();
    auto *head = new QWidget;
    head->setObjectName(m_words.keyPrefix + QStringLiteral("-head"));
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(16, 24, 16, 0);
    // The layout adds no gaps of its own, so the spacing given for each label in the loop below is
    // exact.
    column->setSpacing(0);
    auto *avatar = new ChatAvatar({chat.displayAvatarUrl(), chat.title(), chat->id}, 48);
    avatar->setAccessibleName(chat.title());
    // A group's or channel's picture opens alone, full screen.
    auto *photo = new TappableAvatar(avatar, chat.title(), std::nullopt, {}, head);
    photo->setObjectName(QStringLiteral("info-photo"));
    column->addWidget(photo, 0, Qt::AlignHCenter);
    // The title 12 under the photo, the count line 4 under the title.
    for (const auto &[shown, key, gap, size, weight, color] :
         {std::tuple{chat.title(), QStringLiteral("info-name"), 12, 20, int(QFont::Bold), c.text},
          std::tuple{subtitle, m_words.keyPrefix + QStringLiteral("-count"), 4, 14, int(QFont::Normal),
                     c.textMuted}}) {
        column->addSpacing(gap);
        auto *label = new QLabel(shown, head);
        label->setObjectName(key);
        // A title is text from users, so it is shown as typed and not read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setFont(AppTheme::font(size, weight));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        column->addWidget(label);
    }
    // A description made of blanks counts as none, and its section is left out.
    if (const QString description = trimmedOf(chat->more().description); !description.isEmpty()) {
        auto *about = new QLabel(description);
        about->setObjectName(m_words.keyPrefix + QStringLiteral("-description-text"));
        about->setTextFormat(Qt::PlainText);
        about->setWordWrap(true);
        about->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        about->setContentsMargins(16, 16, 16, 16);
        auto *section = new SettingsSection({QStringLiteral("Description")}, {about}, head);
        section->setObjectName(QStringLiteral("info-description"));
        column->addWidget(section);
    }
    return head;
}

QWidget *ChatInfoPage::buildQuickActions()
{
    const bool muted = (*m_chat)->isMuted;
    QList<ProfileQuickActions::Action> actions{
        {QStringLiteral("chat"), QStringLiteral("Message"), QStringLiteral("quick-message"),
         [this] { PopupRouting::closeScreen(this); }},
        {muted ? QStringLiteral("bell") : QStringLiteral("bell-off"),
         muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"), QStringLiteral("quick-mute"),
         [this, muted] {
             // The coroutine gets the page and the state as parameters and captures nothing.
             // Parameters are copied into the coroutine, whereas captures would die with this
             // local lambda while the coroutine is still waiting.
             auto toggle = [](QPointer<ChatInfoPage> self, bool muted) -> QCoro::Task<> {
                 // Whatever the outcome, the page reads the state again.
                 co_await ProfileBlocks::toggleChatMute(self, self->m_chatId, muted);
                 // The page may have been closed while the request ran.
                 if (self)
                     co_await self->load();
             };
             runFromClick(this, toggle(this, muted), QString::fromLatin1(kInfoArea),
                          QStringLiteral("mute failed"));
         }},
        {QStringLiteral("exit"), m_words.leaveAction, QStringLiteral("quick-leave"),
         [this] {
             runFromClick(this, leave(), QString::fromLatin1(kInfoArea), QStringLiteral("leave failed"));
         }},
    };
    return new ProfileQuickActions(actions);
}

// Lays out edit mode: the photo with its rows, then the kept fields. The fields are placed and not
// filled here, so a redraw after a failed save leaves the typed texts alone.
void ChatInfoPage::buildEditFields(QVBoxLayout *column, bool withWelcome)
{
    const Chat &chat = *m_chat;
    const bool hasPhoto = chat->avatarUrl.has_value();
    auto *photo = new ChatAvatar({chat->avatarUrl, chat.title(), chat->id}, 40);
    photo->setAccessibleName(chat.title());
    auto *photoBox = new QWidget;
    auto *photoRow = new QHBoxLayout(photoBox);
    photoRow->addWidget(photo, 0, Qt::AlignHCenter);
    QList<QWidget *> rows{photoBox};
    SettingsRow::Options change;
    change.icon = Icons::icon(QStringLiteral("photo"), Qt::white);
    change.title = hasPhoto ? QStringLiteral("Change photo") : QStringLiteral("Add photo");
    change.onTap = [this] {
        runFromClick(this, changePhoto(), QString::fromLatin1(kInfoArea), QStringLiteral("photo failed"));
    };
    auto *changeRow = new SettingsRow(change);
    changeRow->setObjectName(m_words.keyPrefix + QStringLiteral("-photo"));
    rows.append(changeRow);
    // A chat without a photo gets "Add photo" and no row for removing.
    if (hasPhoto) {
        SettingsRow::Options remove;
        remove.icon = Icons::icon(QStringLiteral("delete"), Qt::white);
        remove.iconColor = colors().danger;
        remove.title = QStringLiteral("Remove photo");
        remove.destructive = true;
        remove.chevron = false;
        remove.onTap = [this] {
            runFromClick(this, removePhoto(), QString::fromLatin1(kInfoArea), QStringLiteral("photo failed"));
        };
        auto *removeRow = new SettingsRow(remove);
        removeRow->setObjectName(m_words.keyPrefix + QStringLiteral("-photo-remove"));
        rows.append(removeRow);
    }
    const QString kindTitle = m_words.kind == QLatin1String("channel") ? QStringLiteral("Channel info")
                                                                       : QStringLiteral("Group info");
    column->addWidget(new SettingsSection({kindTitle}, rows));
    const auto section = [&](const QString &title, QWidget *field, const QString &footer) {
        // refresh() hid the field when it took it out of the old column. Placing it in a section
        // gives it a new parent but would leave it hidden.
        field->show();
        column->addWidget(new SettingsSection({title, footer}, {field}));
    };
    section(QStringLiteral("Name"), m_name, {});
    section(QStringLiteral("Description"), m_description, {});
    if (withWelcome)
        section(QStringLiteral("Welcome message"), m_welcome,
                QStringLiteral(
                    "Shown to people who open this before anything has been said. Leave empty for none."));
}

// Saves the name, the description and, if edited, the welcome message in one call. m_saving keeps
// a second save from starting while one runs. Failures leave edit mode on with the typed texts, so
// the user can try again.
QCoro::Task<> ChatInfoPage::saveInfo()
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups || m_saving)
        co_return;
    // A copy, because m_chat can be replaced while the save is under way.
    const Chat before = *m_chat;
    m_saving = true;
    // The bar is enough to show that the save runs; a full redraw would rebuild the column around
    // the fields.
    buildBar();
    const QString welcome = m_welcome->text().trimmed();
    const bool welcomeChanged = editsWelcome() && welcome != trimmedOf(before->more().welcomeMessage);
    // The welcome message is sent as a value only when it differs. Clearing "Hi" sends an empty
    // text, while leaving it alone sends nullopt, and the two must stay distinct.
    Settled<GroupAdmin::InfoSaved> saved = co_await settleWhileAlive(
        this, groups->saveInfo(before, m_name->text().trimmed(), m_description->text().trimmed(),
                               welcomeChanged ? std::optional<QString>(welcome) : std::nullopt));
    m_saving = false;
    if (!saved.ok()) {
        setError(failureText(saved.error, QStringLiteral("info not saved")));
        co_return;
    }
    // A refused welcome message leaves the saved name and description shown,
    // with its error and the typed text, in edit mode.
    takeSavedChat(saved.value->chat);
    if (saved.value->welcomeError) {
        setError(failureText(saved.value->welcomeError, QStringLiteral("welcome not saved")));
        co_return;
    }
    m_editing = false;
    refresh();
}

// Lets the user pick and crop a picture, uploads it and then sets the uploaded media as the chat's
// photo. Cancelling the picker returns before anything on the page changes.
QCoro::Task<> ChatInfoPage::changePhoto()
{
    const std::optional<QString> file = co_await whileAlive(this, PhotoPicking::pickAndCropPhoto(this));
    if (!file)
        co_return;
    m_error.reset();
    refresh();
    AppScope *scope = AppScope::of(this);
    ApiService *api = scope ? scope->api() : nullptr;
    try {
        if (!api)
            ServerFailure::raiseUnreachable();
        // Stands inside the try so that a rejected file ends in failureText(), which shows the
        // reason for it.
        const QPair<MediaCategory, QString> inspected = MediaUploader::inspect(*file);
        MediaUploader uploader(*api);
        MediaUploader::Options options;
        options.purpose = QStringLiteral("avatar");
        const Media media = co_await whileAlive(this, uploader.upload(*file, inspected.second, options));
        // Looked up after the upload, which can take long enough for the service to have changed.
        QPointer<GroupAdmin> groups = admin();
        if (!groups)
            ServerFailure::raiseUnreachable();
        takeSavedChat(co_await whileAlive(this, groups->setPhoto(m_chatId, media.id)));
        refresh();
    } catch (const OwnerGone &) {
        // The page is gone, so setError() must not run on it.
        throw;
    } catch (...) {
        setError(failureText(std::current_exception(), QStringLiteral("photo not saved")));
    }
}

// Uses the same call as changePhoto(), with nullopt in place of a media id. The chat in the answer
// then has no photo, and the redraw drops the remove row.
QCoro::Task<> ChatInfoPage::removePhoto()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    Settled<Chat> chat = co_await settleWhileAlive(this, groups->setPhoto(m_chatId, std::nullopt));
    if (!chat.ok()) {
        setError(failureText(chat.error, QStringLiteral("photo not removed")));
        co_return;
    }
    takeSavedChat(*chat.value);
    refresh();
}

// Asks first, then leaves and returns to the first screen. An owner who is the last member is sent
// to deleteChat() instead, which asks its own question.
QCoro::Task<> ChatInfoPage::leave()
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups || !groups->myId())
        co_return;
    // The dialog and the request work on this copy, even if a load replaces m_chat in the
    // meantime.
    const Chat chat = *m_chat;
    if (chat->isOwner && memberCount() <= 1) {
        co_await deleteChat();
        co_return;
    }
    const bool confirmed = co_await whileAlive(
        this, confirmModeration(this, m_words.leaveTitle + quotedName(chat, m_words.kind) + QLatin1Char('?'),
                                m_words.leaveBody, m_words.leaveAction));
    if (!confirmed || !groups)
        co_return;
    Settled<void> done = co_await settleWhileAlive(this, groups->leaveChat(chat));
    if (!done.ok()) {
        setError(failureText(done.error, QStringLiteral("leave failed")));
        co_return;
    }
    closeToFirst();
}

// Deletes the chat for everyone after a confirmation. m_deleting is set after the answer, so
// cancelling leaves nothing to undo, and it turns away a second call while the request runs.
QCoro::Task<> ChatInfoPage::deleteChat()
{
    if (!m_chat || m_deleting)
        co_return;
    const Chat chat = *m_chat;
    const bool confirmed = co_await whileAlive(
        this, confirmDialog(
                  this, QStringLiteral("Delete ") + quotedName(chat, m_words.kind) + QLatin1Char('?'),
                  m_words.deleteBody, QStringLiteral("Delete"), true, QStringLiteral("confirm-delete-chat")));
    // Fetched after the dialog, which may have been open for a long time.
    QPointer<GroupAdmin> groups = admin();
    if (!confirmed || !groups)
        co_return;
    m_deleting = true;
    refresh();
    Settled<void> done = co_await settleWhileAlive(this, groups->deleteGroupOrChannel(chat));
    if (!done.ok()) {
        // Has to come before setError(), whose redraw would otherwise show the row as "Deleting…"
        // with no action. After a success the flag stays set, as the page closes.
        m_deleting = false;
        setError(failureText(done.error, QStringLiteral("delete failed")));
        co_return;
    }
    closeToFirst();
}

// ---- members ---------------------------------------------------------------------------------

std::optional<GroupMember> ChatInfoPage::memberOf(const QString &userId) const
{
    // A negative row means that the user is not among the loaded members. Otherwise the caller
    // gets a copy, which stays valid when the model changes.
    const int row = m_model->rowOfUser(userId);
    return row < 0 ? std::nullopt : std::optional<GroupMember>(m_model->memberAt(row));
}

// Shows the actions that GroupRules allows for this member. Their keys are the ones that
// runMemberAction() compares, so a new menu item needs a branch there too.
void ChatInfoPage::openMemberMenu(const QString &userId, QPoint globalPos)
{
    const std::optional<GroupMember> member = memberOf(userId);
    if (!m_chat || !member)
        return;
    KeyedMenu menu(this, QStringLiteral("member-menu"));
    // A group's member actions sit in roomier rows than a channel's.
    if (m_words.kind != QLatin1String("channel"))
        menu.setRowHeight(48);
    for (const GroupRules::MenuItem &item :
         (m_words.kind == QLatin1String("channel")
              ? GroupRules::channelMemberMenu(*m_chat, *member, m_model->myId())
              : GroupRules::groupMemberMenu(*m_chat, *member, m_model->myId())))
        menu.add(item.key, item.label, {}, item.danger);
    // The menu is moved into the coroutine as a parameter, because it has to exist until the user
    // has chosen, long after this method has returned. An empty key means that nothing was chosen.
    auto choose = [](QPointer<ChatInfoPage> self, KeyedMenu menu, QPoint at,
                     QString userId) -> QCoro::Task<> {
        const std::optional<QString> key = co_await menu.choose(at);
        if (self && key)
            co_await self->runMemberAction(userId, *key);
    };
    runFromClick(this, choose(this, std::move(menu), globalPos, userId), QString::fromLatin1(kInfoArea),
                 QStringLiteral("member action failed"));
}

// Looks the member up again by id, since the list may have changed while the menu was open, and
// gives up if the member is gone. A key without a branch does nothing.
QCoro::Task<> ChatInfoPage::runMemberAction(QString userId, QString key)
{
    const std::optional<GroupMember> member = memberOf(userId);
    QPointer<GroupAdmin> groups = admin();
    if (!member || !m_chat || !groups)
        co_return;
    const Chat chat = *m_chat;
    const QString name = GroupRules::shownName(member->user);
    if (key == QLatin1String("remove")) {
        co_await withBusy(userId, groups->removeMember(chat, userId));
    } else if (key == QLatin1String("ban")) {
        co_await banMember(*member);
    } else if (key == QLatin1String("delete_all")) {
        const bool confirmed = co_await whileAlive(this, DeleteDialogs::confirmDeleteAll(this, name));
        // The wrapper gives withBusy() the kind of task it takes. Its values are parameters and
        // not captures, because the lambda is destroyed right after the call while its coroutine
        // may still be waiting.
        if (confirmed && groups)
            co_await withBusy(
                userId, [](QPointer<GroupAdmin> groups, QString chatId, QString userId) -> QCoro::Task<> {
                    co_await groups->deleteAllFromMember(chatId, userId);
                }(groups, m_chatId, userId));
    } else if (key == QLatin1String("rights")) {
        auto *rights = new AdminRightsScreen(chat, *member);
        // Only a saved change reloads the page.
        QPointer<ChatInfoPage> self(this);
        connect(rights, &AdminRightsScreen::saved, this, [self] {
            if (self)
                runDetached(self->load(), QString::fromLatin1(kInfoArea), QStringLiteral("load failed"));
        });
        // false, because the saved signal connected above already takes care of reloading.
        openScreen(rights, false);
    } else if (key == QLatin1String("tags")) {
        const std::optional<GroupMember> updated =
            co_await whileAlive(this, MemberTagsDialog::ask(this, m_chatId, *member));
        // The member takes its new tags in place; nothing reloads.
        if (updated)
            m_model->replaceMember(*updated);
    }
}

// Opens the settings on a copy of the shown chat; a saved change loads this page again, while
// closing without saving does not.
void ChatInfoPage::openReactionSettings()
{
    if (!m_chat)
        return;
    auto *screen = new ReactionSettingsScreen(*m_chat);
    QPointer<ChatInfoPage> self(this);
    connect(screen, &ReactionSettingsScreen::saved, this, [self] {
        if (self)
            runDetached(self->load(), QString::fromLatin1(kInfoArea), QStringLiteral("load failed"));
    });
    openScreen(screen, false);
}

// Marks the member as busy for the length of an action. A success is followed by a load, and the
// mark stays until that has ended, so the row does not look idle with old data. A failure skips
// the load and becomes the page's error line.
QCoro::Task<> ChatInfoPage::withBusy(QString userId, QCoro::Task<> action)
{
    m_model->setBusyUser(userId);
    m_error.reset();
    refresh();
    Settled<void> done = co_await settleWhileAlive(this, std::move(action));
    if (done.ok()) {
        co_await whileAlive(this, load());
    } else {
        m_error = failureText(done.error, QStringLiteral("member action failed"));
    }
    m_model->setBusyUser(std::nullopt);
    refresh();
}

// Asks for the reason and whether to delete the member's messages too; the dialog is told whether
// the user has the right to do that. Cancelling sends nothing.
QCoro::Task<> ChatInfoPage::banMember(GroupMember member)
{
    const std::optional<BanChoice> choice = co_await whileAlive(
        this, showBanDialog(this, GroupRules::shownName(member.user),
                            m_chat && m_chat->hasRight(QStringLiteral("delete_messages"))));
    QPointer<GroupAdmin> groups = admin();
    if (!choice || !groups)
        co_return;
    auto ban = [](QPointer<GroupAdmin> groups, QString chatId, QString userId, BanChoice choice,
                  bool channel) -> QCoro::Task<> {
        // When the messages cannot be deleted, nobody is banned.
        if (choice.deleteAll)
            co_await groups->deleteAllFromMember(chatId, userId);
        // Deleting the messages may have taken a while, so the service is checked again before the
        // ban.
        if (!groups)
            ServerFailure::raiseUnreachable();
        co_await groups->ban(chatId, userId, choice.reason, channel);
    };
    co_await withBusy(member.user.id, ban(groups, m_chatId, member.user.id, *choice,
                                          m_words.kind == QLatin1String("channel")));
}

// Makes the community row. What it reports becomes a local change, so it shows without a reload
// and survives an answer requested earlier.
QWidget *ChatInfoPage::communityTile()
{
    QPointer<ChatInfoPage> self(this);
    return new CommunityTile(*m_chat, [self](const std::optional<ChatCommunity> &community) {
        if (!self || !self->m_chat)
            return;
        Chat::Changes changes;
        changes.community = community;
        // An empty community alone would not tell a community that was taken away from one that
        // was left as it is, so the removal gets its own flag.
        changes.clearCommunity = !community;
        self->changeChat(changes);
        // Redrawn from the event loop: the row that reported is still at work.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->refresh();
        });
    });
}

// Pushes the screen onto the navigator this page belongs to, or opens it through PopupRouting if
// there is none. With reloadOnClose the page loads again after the screen has been destroyed,
// whatever was done in it.
void ChatInfoPage::openScreen(QWidget *screen, bool reloadOnClose)
{
    if (reloadOnClose) {
        QPointer<ChatInfoPage> self(this);
        // Queued: when the whole window goes down the screen goes with the
        // page, and a page rebuilt in the middle of that touches freed widgets.
        connect(screen, &QObject::destroyed, this, [self] {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    runDetached(self->load(), QString::fromLatin1(kInfoArea), QStringLiteral("load failed"));
                },
                Qt::QueuedConnection);
        });
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(screen);
    else
        PopupRouting::openScreen(this, screen);
}
