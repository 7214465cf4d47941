/*
 * Carries out what the user does to messages and to the conversation around them: menu choices,
 * replies, deletes, forwards, reports, translation, wallpaper, mute and message requests. Clicks
 * enter through plain functions that give a coroutine to start(), and a menu choice travels as a
 * text code through dispatch(). The coroutines read the current chat, peer and composer from the
 * host's callbacks, ask the store or a service, and then show the result on the error line or in a
 * snack bar. Selection, translations and the busy flag of a request live here, and changes to them
 * are announced by signals. Waits are tied to this object's life, except where work has to finish
 * after the conversation closes; there only copies and guarded pointers are used.
 */
#include "features/actions/ThreadActions.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/AutoDelete.h"
#include "features/actions/ChatPicker.h"
#include "features/actions/DeleteDialogs.h"
#include "features/actions/FileActions.h"
#include "features/actions/ForwardDrafts.h"
#include "features/actions/MediaInfoSheet.h"
#include "features/actions/MessageInfoScreen.h"
#include "features/actions/MessageMenu.h"
#include "features/actions/ReactionPicker.h"
#include "features/actions/ReportScreen.h"
#include "features/actions/WallpaperSheet.h"
#include "features/attach/FilePicking.h"
#include "features/composer/ConversationComposer.h"
#include "features/drive/DriveSharing.h"
#include "features/home/MuteChoices.h"
#include "features/media/MediaSaveFlow.h"
#include "features/stickers/StickerActions.h"
#include "features/thread/ClickTask.h"
#include "features/thread/bubble/QuotePreview.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/LongText.h"
#include "services/chats/Reports.h"
#include "services/chats/Translation.h"
#include "services/groups/GroupAdmin.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaSaving.h"
#include "services/media/MediaUploader.h"
#include "services/people/PeopleService.h"
#include "services/session/SessionService.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QLocale>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kArea = QStringLiteral("thread actions");
constexpr int kMutedMs = 4000;
// The menu of a sticker waits this long at most for the sticker lists.
constexpr std::chrono::milliseconds kStickerListsWait{2000};
} // namespace

namespace ThreadActionsParts {
// A whole-chat translation takes the newest messages only.
constexpr qsizetype kTranslateBatch = 20;

// "Setting wallpaper": the upload's progress; neither Escape nor a click
// outside closes it.
class WallpaperProgress : public QDialog {
public:
    explicit WallpaperProgress(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("wallpaper-progress"));
        setWindowTitle(QStringLiteral("Setting wallpaper"));
        setAccessibleName(QStringLiteral("Setting wallpaper"));
        // Blocks only the window it belongs to and that window's parents; other windows of the app
        // keep working during the upload.
        setWindowModality(Qt::WindowModal);
        setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
        setMinimumWidth(320);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(22, 20, 22, 20);
        auto *title = new QLabel(QStringLiteral("Setting wallpaper"), this);
        title->setFont(AppTheme::font(17, QFont::DemiBold));
        column->addWidget(title);
        m_bar = new QProgressBar(this);
        m_bar->setTextVisible(false);
        m_bar->setFixedHeight(4);
        column->addWidget(m_bar);
        m_line = new QLabel(this);
        m_line->setObjectName(QStringLiteral("wallpaper-progress-text"));
        m_line->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(colors().textMuted.name())));
        column->addWidget(m_line);
        // Has to come last, because setFraction() writes to both the bar and the text line. The
        // dialog so opens in its preparing state.
        setFraction(std::nullopt);
    }
    // None: preparing (the bar runs without a value).
    void setFraction(std::optional<double> fraction)
    {
        // A range of 0 to 0 switches QProgressBar to its moving busy display. With a fraction of
        // 0.426 the range is 0 to 100, the value 43 and the text "Uploading… 43%".
        m_bar->setRange(0, fraction ? 100 : 0);
        m_bar->setValue(fraction ? int(std::lround(*fraction * 100)) : 0);
        m_line->setText(fraction ? QStringLiteral("Uploading… %1%").arg(std::lround(*fraction * 100))
                                 : QStringLiteral("Preparing photo…"));
    }
    // QDialog sends Escape and the window's close button here, so the empty body keeps the dialog
    // open. It goes away when its creator deletes it, as chooseGalleryWallpaper() does at the end
    // of the upload.
    void reject() override {}

private:
    QProgressBar *m_bar = nullptr;
    QLabel *m_line = nullptr;
};

// The language code of the app's locale ("de" for German in Austria).
QString translationLanguage()
{
    // Takes the part before the first underscore: "de_AT" gives "de", and a name without an
    // underscore comes back whole.
    return QLocale().name().section(QLatin1Char('_'), 0, 0);
}
} // namespace ThreadActionsParts

// The screen is also the QObject parent, so this object is destroyed with it at the latest. Work
// that has to go on after that cannot rely on any member.
ThreadActions::ThreadActions(ChatsStore *store, QString chatId, std::optional<QString> topicId,
                             QWidget *screen, Host host)
    : QObject(screen), m_store(store), m_chatId(std::move(chatId)), m_topicId(std::move(topicId)),
      m_screen(screen), m_host(std::move(host))
{
}

// The one way from a plain call into a coroutine here. Errors that a task does not turn into a
// message are rethrown inside it and so end up in the task handed over at this point; "what" is
// the text that goes along with it.
void ThreadActions::start(QCoro::Task<> task, const QString &what)
{
    runFromClick(m_screen, std::move(task), kArea, what);
}

std::optional<QString> ThreadActions::myId() const
{
    return m_store ? m_store->myId() : std::nullopt;
}

// Looks through the loaded thread first and asks the store only when the id is not there, so a
// message outside the thread's list can still be acted on. None means that neither knows it.
std::optional<Message> ThreadActions::messageById(const QString &messageId) const
{
    for (const Message &message : thread()) {
        if (message->id == messageId)
            return message;
    }
    return m_store ? m_store->messageById(m_chatId, messageId) : std::nullopt;
}

// Holds a value in both branches: a user the store does not know becomes "this person". It names
// the account behind the message, while authorOf() also weighs the chat and who is looking.
std::optional<QString> ThreadActions::senderLabelOf(const Message &message) const
{
    const std::optional<PublicUser> user = m_store ? m_store->users()->get(message->senderId) : std::nullopt;
    return user ? MessageActions::userLabel(user) : QStringLiteral("this person");
}

// The name shown as the author in replies, forward drafts and the viewer. The sender may be
// unknown here; authorName() then has to do with the message and the chat alone.
QString ThreadActions::authorOf(const Message &message) const
{
    const std::optional<PublicUser> sender =
        m_store ? m_store->users()->get(message->senderId) : std::nullopt;
    return MessageActions::authorName(message, m_host.chat(), myId(), sender);
}

// Awaits a server call and reports whether it went through. A refusal by the server is put on the
// screen's error line and gives false; any other error is rethrown for whoever started the task.
// Callers make their follow-up depend on the result: togglePin() tells the host only after true,
// and toggleBlockNow() flips the shown state only then.
QCoro::Task<bool> ThreadActions::orError(QCoro::Task<> call)
{
    const Settled<void> done = co_await settleWhileAlive(this, std::move(call));
    if (done.ok())
        co_return true;
    if (const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error)) {
        m_host.setError(refusal->message);
        co_return false;
    }
    std::rethrow_exception(done.error);
}

// ---- the menu ---------------------------------------------------------------------------

void ThreadActions::showMenu(const QString &messageId, std::optional<QPoint> at)
{
    start(openMenu(messageId, at), QStringLiteral("menu failed"));
}

// The id is taken by value because the coroutine goes on after its caller has returned; a
// reference could then point to a string that is gone. The other coroutines here copy their
// arguments for the same reason.
QCoro::Task<> ThreadActions::openMenu(QString messageId, std::optional<QPoint> at)
{
    // The message is copied once, and the choice made later acts on this copy, even if the thread
    // has changed while the menu was open.
    const std::optional<Message> message = messageById(messageId);
    const std::optional<Chat> chat = m_host.chat();
    if (!message || !MessageActions::opensMenu(*message, chat) || !m_screen)
        co_return;
    // A service line has no menu: it offers only its confirmed delete, and
    // not while messages are selected.
    if (message->isService()) {
        if (m_selected.isEmpty())
            co_await confirmDelete(*message);
        co_return;
    }
    MessageActions::MenuInputs inputs{*message, chat, myId()};
    // The host may leave this callback unset. That counts as no selected text, and the menu input
    // is filled only for a text that is not empty.
    const QString selected = m_host.selectedText ? m_host.selectedText() : QString();
    if (!selected.isEmpty())
        inputs.selectedText = selected;
    inputs.showTranslate = translateOffered();
    inputs.saveable = MediaSaving::saveTargetFor(*message).has_value();
    inputs.senderLabel = senderLabelOf(*message).value_or(QString());
    if ((*message)->sticker) {
        // Without the lists in time the entry offers adding.
        if (QPointer<StickersStore> stickers = StickerActions::storeOf(m_screen)) {
            co_await whileAlive(this, stickers->ensureLoadedWithin(kStickerListsWait));
            // The wait may have outlasted the screen, and the sticker store may have gone too, so
            // both are tested again before use.
            if (!m_screen)
                co_return;
            inputs.stickerFavorite = stickers && stickers->isFavorite((*message)->sticker->id);
        }
    }
    const MessageActions::MenuContent content = MessageActions::menuFor(inputs);
    const std::optional<QString> code = co_await whileAlive(this, MessageMenu::choose(m_screen, content, at));
    // No code means that the menu was closed without a choice, and nothing happens.
    if (code)
        co_await dispatch(*code, *message);
}

// Performs a menu code without showing the menu, so an action started elsewhere, such as in the
// viewer, takes the same path through dispatch().
void ThreadActions::run(const QString &code, const Message &message)
{
    start(dispatch(code, message), QStringLiteral("action failed"));
}

ViewerActions ThreadActions::viewerActions()
{
    // The viewer keeps these closures and could still call them after the conversation has closed.
    // Each one that needs this object therefore goes through the guard: reply and forward then do
    // nothing, a delete reports false and the author's name is empty.
    const QPointer<ThreadActions> self(this);
    ViewerActions actions;
    actions.reply = [self](const Message &shown) {
        if (self)
            self->run(QStringLiteral("reply"), shown);
    };
    actions.forward = [self](const Message &shown) {
        if (self)
            self->run(QStringLiteral("forward"), shown);
    };
    actions.confirmDelete = [self](Message shown) { return confirmDeleteFor(self, std::move(shown)); };
    // Depends on the message alone, so it needs no guard: a message already deleted or under
    // moderation cannot be deleted from the viewer.
    actions.canDelete = [](const Message &shown) {
        return !shown.extra().deletedAt && !shown.extra().moderation;
    };
    actions.authorName = [self](const Message &shown) { return self ? self->authorOf(shown) : QString(); };
    const std::optional<Chat> chat = m_host.chat();
    // Read once, when the actions are built; a later change of the chat does not reach a viewer
    // that is already open. An unknown chat counts as not locked.
    actions.contentLocked = chat && chat->contentLocked();
    return actions;
}

// Maps a menu code to its action. The codes have to match those in the menu's content exactly. One
// that is not known here goes on to fileAction(), which ignores it unless the message has media
// and the code is one of its own.
QCoro::Task<> ThreadActions::dispatch(QString code, Message message)
{
    // The emoji is the rest of the code after the six characters of the prefix: "react:👍" passes
    // on "👍".
    if (code.startsWith(QLatin1String("react:"))) {
        co_await reactNow(message, code.mid(6));
    } else if (code == QLatin1String("react-more")) {
        co_await pickReaction(message);
    } else if (code == QLatin1String("reply")) {
        replyTo(message);
    } else if (code == QLatin1String("copy")) {
        copyText(message);
    } else if (code == QLatin1String("edit")) {
        startEdit(message);
    } else if (code == QLatin1String("delete")) {
        co_await confirmDelete(message);
    } else if (code == QLatin1String("forward")) {
        co_await forwardPicked({message});
    } else if (code == QLatin1String("pin")) {
        co_await togglePin(message);
    } else if (code == QLatin1String("star")) {
        co_await toggleStar(message);
    } else if (code == QLatin1String("select")) {
        select(message->id);
    } else if (code == QLatin1String("translate")) {
        co_await translate(message);
    } else if (code == QLatin1String("link")) {
        copyLink(message);
    } else if (code == QLatin1String("info")) {
        openInfo(message);
    } else if (code == QLatin1String("report")) {
        // For an anonymous post no sender is passed on, so the report page has nobody to offer for
        // blocking.
        const std::optional<QString> sender =
            message->anonymous ? std::nullopt : std::optional(message->senderId);
        const QString chatId = m_chatId;
        QPointer<Reports> reports = AppScope::serviceOf(m_screen, &AppScope::reports);
        const QString id = message->id;
        // The page calls the closure later, when the user sends the report. It therefore holds
        // copies of the ids and a guarded service instead of this object. The final false leaves
        // the selection as it is.
        co_await report(
            QStringLiteral("Report message"),
            [reports, chatId, id](QString reason, std::optional<QString> details) -> QCoro::Task<> {
                if (reports)
                    co_await reports->reportMessages(chatId, {id}, reason, details);
            },
            sender, false);
    } else if (code == QLatin1String("delete-all")) {
        co_await deleteAllFrom(message);
    } else if (code == QLatin1String("sticker-fav")) {
        // Both steps can come up empty: the message may have no sticker, or its sticker may not
        // convert to a full one. Nothing is toggled then.
        if (const std::optional<Sticker> sticker =
                message->sticker ? message->sticker->asSticker() : std::nullopt)
            co_await StickerActions::toggleFavorite(m_screen, *sticker);
    } else {
        co_await fileAction(code, message);
    }
}

// The second half of dispatch(), for codes that work on an attachment. Without media it returns at
// once, so the branches below can rely on a media value.
QCoro::Task<> ThreadActions::fileAction(QString code, Message message)
{
    if (!message->media)
        co_return;
    const Media media = *message->media;
    if (code == QLatin1String("save")) {
        // The target is worked out anew from the message. The menu used the same function to
        // decide whether saving is possible, so the two agree.
        if (const std::optional<MediaSaving::SaveTarget> target = MediaSaving::saveTargetFor(message))
            co_await MediaSaveFlow::saveMediaToDevice(m_screen, media, *target, m_chatId, true);
    } else if (code == QLatin1String("save-cloud")) {
        co_await FileActions::saveToCloud(m_screen, media);
    } else if (code == QLatin1String("share-link")) {
        DriveSharing::shareMediaLink(m_screen, media, {});
    } else if (code == QLatin1String("copy-image")) {
        co_await FileActions::copyImage(m_screen, media, m_chatId);
    } else if (code == QLatin1String("file-info")) {
        const bool own = MessageActions::mine(message, myId());
        QPointer<ThreadActions> self(this);
        std::function<void()> seenBy;
        // Only the user's own messages get a way from the sheet to the message's info screen. For
        // others the function stays empty. The guard is needed because the sheet may call it after
        // this object is gone.
        if (own)
            seenBy = [self, message] {
                if (self)
                    self->openInfo(message);
            };
        co_await MediaInfoSheet::show(m_screen, m_store, message, own, seenBy,
                                      own ? QStringLiteral("You")
                                          : senderLabelOf(message).value_or(QString()));
    }
}

// ---- whole-chat translation -----------------------------------------------------------

bool ThreadActions::translateOffered() const
{
    // Offered unless the account turns it off explicitly. A missing account, a missing key or a
    // value that is not a boolean all give true; only a stored false hides the entry.
    const QJsonValue show = m_store && m_store->me()
                                ? m_store->me()->value(QStringLiteral("show_translate_button"))
                                : QJsonValue();
    return !show.isBool() || show.toBool();
}

void ThreadActions::toggleChatTranslation()
{
    start(toggleChatTranslationNow(), QStringLiteral("chat translation failed"));
}

// Works as a switch: with translations present it drops them without asking the server, otherwise
// it fetches new ones. An empty map is thus the "off" state, and a failed fetch leaves it off.
QCoro::Task<> ThreadActions::toggleChatTranslationNow()
{
    if (!m_translations.isEmpty()) {
        m_translations.clear();
        emit translationsChanged();
        co_return;
    }
    QList<Message> candidates;
    for (const Message &message : thread()) {
        // Only text messages that are more than white space are sent. This test is also what
        // allows the body to be read without a check further down.
        if (message->type == QLatin1String("text") && !message->body.value_or(QString()).trimmed().isEmpty())
            candidates.append(message);
    }
    QPointer<Translation> translation = AppScope::serviceOf(m_screen, &AppScope::translation);
    if (candidates.isEmpty() || !translation)
        co_return;
    // Keeps the end of the list: of 50 candidates, mid(30) leaves the last 20, while 7 candidates
    // start at 0 and all stay.
    candidates =
        candidates.mid(std::max<qsizetype>(0, candidates.size() - ThreadActionsParts::kTranslateBatch));
    QStringList texts;
    for (const Message &message : std::as_const(candidates))
        texts.append(*message->body);
    // Set and announced before the wait, so the screen can show that work is going on. It is taken
    // back right after the wait, for success and failure alike.
    m_translatingChat = true;
    emit translationsChanged();
    const Settled<QStringList> done = co_await settleWhileAlive(
        this, translation->translateBatch(texts, ThreadActionsParts::translationLanguage()));
    m_translatingChat = false;
    if (done.ok()) {
        // Answers belong to messages by position alone, so candidates must keep the order in which
        // the texts were built. The smaller of the two sizes is the limit: 18 answers for 20
        // messages leave the last two untranslated.
        for (qsizetype i = 0; i < std::min(candidates.size(), done.value->size()); ++i)
            m_translations.insert(candidates.at(i)->id, done.value->at(i));
    }
    // Comes before the error is handled, because snackOrRaise() may throw and the listeners would
    // then still believe that a translation is running.
    emit translationsChanged();
    if (!done.ok())
        snackOrRaise(done.error);
}

// ---- reactions --------------------------------------------------------------------------

void ThreadActions::react(const Message &message, const QString &emoji)
{
    start(reactNow(message, emoji), QStringLiteral("reaction failed"));
}

// Toggles the user's reaction after two local checks. A service chat takes none, and a reaction
// that the chat's rules refuse is explained on the error line without a call to the server.
QCoro::Task<> ThreadActions::reactNow(Message message, QString emoji)
{
    const std::optional<Chat> chat = m_host.chat();
    if ((chat && (*chat)->isService) || !m_store)
        co_return;
    if (const std::optional<QString> refusal =
            MessageActions::reactionRefusal(chat, message, emoji, myId())) {
        m_host.setError(refusal);
        co_return;
    }
    co_await orError(m_store->toggleReaction(m_chatId, message, emoji));
}

QCoro::Task<> ThreadActions::pickReaction(Message message)
{
    const std::optional<QString> emoji = co_await whileAlive(this, ReactionPicker::pick(m_screen));
    // reactNow() reads the chat again, so its checks use the state after the picker has closed,
    // not the one from before it opened.
    if (emoji)
        co_await reactNow(message, *emoji);
}

// ---- reply, edit, copies ------------------------------------------------------------------

void ThreadActions::replyTo(const Message &message)
{
    // A screen may have no composer at the moment; replying then does nothing.
    ConversationComposer *composer = m_host.composer();
    if (!composer)
        return;
    const std::optional<PublicUser> sender =
        m_store ? m_store->users()->get(message->senderId) : std::nullopt;
    // Only a named sender with a name colour of their own tints the strip;
    // everyone else (the user, anonymous posts) keeps the accent.
    QColor color;
    if (!message->anonymous && !MessageActions::mine(message, myId()) && sender && sender->nameColor)
        color = nameColorFor(sender->nameColor, colors().accent);
    // Where no colour was set above, an invalid QColor is passed, which stands for the accent.
    composer->replyTo(message, authorOf(message), color);
}

void ThreadActions::startEdit(const Message &message)
{
    if (ConversationComposer *composer = m_host.composer())
        composer->startEdit(message);
}

void ThreadActions::copyText(const Message &message)
{
    // A marked part of the text wins over the whole body, but only if selectionIn() finds that it
    // belongs to this message. With neither a marked part nor a body, the clipboard receives an
    // empty text.
    const QString selected = m_host.selectedText ? m_host.selectedText() : QString();
    const std::optional<QString> selection = MessageActions::selectionIn(message, selected);
    QGuiApplication::clipboard()->setText(selection.value_or(message->body.value_or(QString())));
    showBriefSnackBar(m_screen, QStringLiteral("Copied"));
}

void ThreadActions::copyLink(const Message &message)
{
    const std::optional<QString> link = linkInMessage(message->body, message->entities);
    // Without a link in the message the clipboard keeps what it had, and no message appears.
    if (!link)
        return;
    QGuiApplication::clipboard()->setText(*link);
    showBriefSnackBar(m_screen, QStringLiteral("Link copied"));
}

// ---- pins, stars, translation, info ---------------------------------------------------------

QCoro::Task<> ThreadActions::togglePin(Message message)
{
    // The operands run from left to right: the server call is made and has to succeed before the
    // host, which may have left the callback unset, hears about it.
    if (m_store && co_await orError(m_store->togglePin(m_chatId, message)) && m_host.pinsChanged)
        m_host.pinsChanged();
}

QCoro::Task<> ThreadActions::toggleStar(Message message)
{
    // The result can be dropped, since orError() has already shown a refusal.
    if (m_store)
        co_await orError(m_store->toggleStar(m_chatId, message));
}

// Opens a dialog with the original text and a running bar, and fetches the translation beside it.
// The two run independently: the answer fills in the hidden label if the dialog is still open, and
// closing the dialog early simply leaves the answer without a place to go.
QCoro::Task<> ThreadActions::translate(Message message)
{
    const QString body = message->body.value_or(QString());
    QPointer<Translation> translation = AppScope::serviceOf(m_screen, &AppScope::translation);
    if (body.isEmpty() || !translation || !m_screen)
        co_return;
    const AppColors &c = colors();
    auto *dialog = new QDialog(m_screen->window());
    dialog->setObjectName(QStringLiteral("translation-dialog"));
    dialog->setWindowTitle(QStringLiteral("Translation"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.background.name()));
    dialog->setMinimumWidth(380);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(QStringLiteral("Translation"), dialog);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(c.text.name()));
    column->addWidget(heading);
    auto *original = new QLabel(body, dialog);
    // QLabel would otherwise guess the format and could read a message containing tags as rich
    // text. The translated text is set to plain for the same reason.
    original->setTextFormat(Qt::PlainText);
    original->setWordWrap(true);
    original->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name())));
    column->addWidget(original);
    auto *divider = new QFrame(dialog);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name()));
    column->addWidget(divider);
    auto *progress = new QProgressBar(dialog);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(2);
    column->addWidget(progress);
    auto *result = new QLabel(dialog);
    result->setObjectName(QStringLiteral("translation-text"));
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result->hide();
    column->addWidget(result);
    auto *done = new QPushButton(QStringLiteral("Done"), dialog);
    done->setObjectName(QStringLiteral("translation-done"));
    done->setStyleSheet(DialogStyle::textButton());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    // The dialog may be closed before the answer arrives, taking its labels along, so the fetch
    // gets guarded pointers.
    QPointer<QLabel> shown(result);
    QPointer<QProgressBar> bar(progress);
    // Captures nothing and receives everything as parameters. Parameters are copied into the
    // coroutine, while captures would stay in the local lambda, which may be gone before the
    // detached fetch ends.
    auto fetch = [](QPointer<Translation> translation, QString text, QPointer<QLabel> label,
                    QPointer<QProgressBar> running) -> QCoro::Task<> {
        Settled<QString> answer;
        // Every failure is kept as a value, because it is to be read by the user in the dialog and
        // not passed on to the task's starter.
        try {
            answer.value = co_await translation->translate(text, ThreadActionsParts::translationLanguage());
        } catch (...) {
            answer.error = std::current_exception();
        }
        // A missing label means that the dialog has closed, so there is nothing left to show.
        if (!label)
            co_return;
        if (running)
            running->hide();
        if (answer.ok()) {
            label->setStyleSheet(
                AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(colors().text.name())));
            label->setText(*answer.value);
        } else {
            const std::optional<ServerRefusal> refusal = ServerRefusal::of(answer.error);
            label->setStyleSheet(
                AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().danger.name())));
            // The server's own words are preferred. An error that is no refusal, or a refusal
            // without text, gets the general sentence.
            label->setText(refusal && !refusal->message.isEmpty()
                               ? refusal->message
                               : QStringLiteral("That could not be translated."));
        }
        label->show();
    };
    // Not awaited: waiting for the answer here would keep the dialog from showing until it
    // arrived.
    runDetached(fetch(translation, body, shown, bar), kArea, QStringLiteral("translation failed"));
    co_await SheetDialog::run(dialog);
}

void ThreadActions::openInfo(const Message &message)
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat || !m_store)
        return;
    // The peer has read everything up to one sequence number: with 40 as that number, message 38
    // counts as read and 41 does not. Channels are never shown as read.
    const bool read =
        (*chat)->type != QLatin1String("channel") && m_store->peerReadOf(m_chatId) >= message->sequence;
    PopupRouting::openScreen(m_screen, new MessageInfoScreen(m_store, *chat, message, read));
}

// ---- deleting ---------------------------------------------------------------------------

QCoro::Task<bool> ThreadActions::confirmDeleteFor(QPointer<ThreadActions> self, Message message)
{
    // A static step for callers that hold only a guarded pointer, such as the viewer: once this
    // object is gone, the answer is false and no member is touched.
    if (!self)
        co_return false;
    co_return co_await self->confirmDelete(std::move(message));
}

// Asks first and returns true only when the message was really deleted. Cancelling, a missing chat
// or store, and a refusal by the server all give false, so a caller such as the viewer can tell
// whether the message is still there.
QCoro::Task<bool> ThreadActions::confirmDelete(Message message)
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat || !m_store)
        co_return false;
    const std::optional<QString> label = MessageActions::deleteForEveryoneLabel(chat, {message}, myId());
    // None means cancelled. A value says whether to delete for everyone, and it is handed to the
    // store unchanged.
    const std::optional<bool> answer = co_await whileAlive(
        this, DeleteDialogs::confirmDeleteMessages(m_screen, 1, label, (*chat)->isSavedMessages));
    if (!answer)
        co_return false;
    co_return co_await orError(m_store->deleteMessage(m_chatId, message->id, *answer));
}

QCoro::Task<> ThreadActions::deleteAllFrom(Message message)
{
    const QString label = senderLabelOf(message).value_or(QString());
    // The store is tested only after the dialog has closed, because it may have gone away while
    // the question was open.
    if (!co_await whileAlive(this, DeleteDialogs::confirmDeleteAll(m_screen, label)) || !m_store)
        co_return;
    const Settled<qint64> done =
        co_await settleWhileAlive(this, m_store->deleteAllFromMember(m_chatId, message->senderId));
    if (!done.ok()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        if (!refusal)
            std::rethrow_exception(done.error);
        showSnackBar(m_screen, refusal->message, 4000);
        co_return;
    }
    const qint64 count = *done.value;
    // Only a count of exactly 1 takes the singular: "Deleted 1 message", but "Deleted 0 messages".
    showSnackBar(m_screen,
                 QStringLiteral("Deleted %1 %2")
                     .arg(count)
                     .arg(count == 1 ? QStringLiteral("message") : QStringLiteral("messages")),
                 4000);
}

// ---- selection --------------------------------------------------------------------------

void ThreadActions::toggleSelected(const Message &message)
{
    // Neither service chats nor service lines can be selected. A chat that is not known yet does
    // not stop a toggle, unlike in dragSelect().
    const std::optional<Chat> chat = m_host.chat();
    if ((chat && (*chat)->isService) || message.isService())
        return;
    // removeOne() returns false when the id was not in the list, and only then is it added. An id
    // therefore cannot be added twice here, and the list keeps the order of the clicks.
    if (!m_selected.removeOne(message->id))
        m_selected.append(message->id);
    emit selectionChanged();
}

// Replaces whatever was selected with this one message; the menu uses it to begin a selection.
void ThreadActions::select(const QString &messageId)
{
    m_selected = {messageId};
    emit selectionChanged();
}

void ThreadActions::dragSelect(const QStringList &ids)
{
    const std::optional<Chat> chat = m_host.chat();
    // A drag reports its whole selection on each move over a row, often the same one again. The
    // comparison keeps those repeats from raising the signal.
    if (!chat || (*chat)->isService || chat->contentLocked() || ids == m_selected)
        return;
    m_selected = ids;
    emit selectionChanged();
}

void ThreadActions::clearSelection()
{
    // Returns without a signal when nothing is selected, so callers may clear at any time without
    // causing needless updates.
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    emit selectionChanged();
}

bool ThreadActions::selectionReportable() const
{
    return MessageActions::selectionReportable(m_host.chat(), thread(), m_selected, myId());
}

void ThreadActions::copySelected()
{
    const QString text = MessageActions::selectionText(thread(), m_selected);
    // The selection stays when it holds no text, so the user can change it; only a successful copy
    // ends it.
    if (text.isEmpty()) {
        showSnackBar(m_screen, QStringLiteral("Nothing to copy in that selection."), 4000);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    clearSelection();
    showBriefSnackBar(m_screen, QStringLiteral("Copied"));
}

void ThreadActions::deleteSelected()
{
    // The messages are looked up in the loaded thread now and passed on as copies, so a later
    // change of the selection does not alter what the dialog asks about.
    const QList<Message> messages = MessageActions::selectedMessages(thread(), m_selected);
    if (messages.isEmpty() || !m_host.chat())
        return;
    start(deleteBatch(messages), QStringLiteral("delete failed"));
}

// Asks once, then deletes one message after another. A refusal with status 403 is counted and the
// next one is tried; any other error ends the loop. With five messages, where the third gets 403
// and the fourth no answer, the first two are gone, the fourth and fifth stay selected, and the
// error is rethrown without telling of the third.
QCoro::Task<> ThreadActions::deleteBatch(QList<Message> messages)
{
    const std::optional<Chat> chat = m_host.chat();
    const std::optional<QString> label = MessageActions::deleteForEveryoneLabel(chat, messages, myId());
    const std::optional<bool> forEveryone =
        co_await whileAlive(this, DeleteDialogs::confirmDeleteMessages(m_screen, messages.size(), label,
                                                                       (*chat)->isSavedMessages));
    if (!forEveryone || !m_store)
        co_return;
    int outranked = 0;
    std::optional<QString> failure;
    std::exception_ptr other;
    QStringList left;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Message &message = messages.at(i);
        // Deleting for everyone applies only to live messages. The placeholder of a message
        // already deleted is removed with false, even when the user chose everyone.
        const bool everyone = *forEveryone && MessageActions::isLive(message);
        const Settled<void> done =
            co_await settleWhileAlive(this, m_store->deleteMessage(m_chatId, message->id, everyone));
        if (done.ok())
            continue;
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        if (refusal && refusal->status == 403) {
            ++outranked;
            continue;
        }
        // The batch stops here. A server's refusal ends it like any finished
        // batch; after a failure on the way (no answer) what is not deleted
        // stays selected so the user can try again.
        if (refusal) {
            failure = refusal->message;
        } else {
            for (qsizetype j = i; j < messages.size(); ++j)
                left.append(messages.at(j)->id);
            other = done.error;
        }
        break;
    }
    // Has to come before the rethrow, so that the screen learns the new selection in every
    // outcome. The list has entries only after a failure without an answer; otherwise this ends
    // the selection, including messages the server refused.
    m_selected = left;
    emit selectionChanged();
    if (other)
        std::rethrow_exception(other);
    // Only one notice is shown: a refusal that stopped the batch takes precedence over the count
    // of outranked messages.
    if (failure) {
        m_host.setError(failure);
    } else if (outranked == 1) {
        showSnackBar(m_screen, QStringLiteral("One message wasn't deleted — its sender outranks you."), 4000);
    } else if (outranked > 1) {
        showSnackBar(
            m_screen,
            QStringLiteral("%1 messages weren't deleted — their senders outrank you.").arg(outranked), 4000);
    }
}

void ThreadActions::forwardSelected()
{
    forward(MessageActions::selectedMessages(thread(), m_selected));
}

void ThreadActions::reportSelected()
{
    // Tested again here, because the selection may have changed since the bar's button was last
    // enabled.
    if (!selectionReportable())
        return;
    // A copy, as the selection may change while the report page is open; the title and the report
    // then still speak of the same messages.
    const QStringList ids = m_selected;
    const QString title = ids.size() == 1 ? QStringLiteral("Report message")
                                          : QStringLiteral("Report %1 messages").arg(ids.size());
    QPointer<Reports> reports = AppScope::serviceOf(m_screen, &AppScope::reports);
    const QString chatId = m_chatId;
    start(report(
              title,
              [reports, chatId, ids](QString reason, std::optional<QString> details) -> QCoro::Task<> {
                  if (reports)
                      co_await reports->reportMessages(chatId, ids, reason, details);
              },
              std::nullopt, true),
          QStringLiteral("report failed"));
}

// ---- forwarding -------------------------------------------------------------------------

void ThreadActions::forward(const QList<Message> &messages)
{
    start(forwardPicked(messages), QStringLiteral("forward failed"));
}

// Asks for a target and prepares a draft for it; nothing is sent here. The draft goes either
// straight to this conversation's composer or into the store of drafts for the conversation that
// is opened next.
QCoro::Task<> ThreadActions::forwardPicked(QList<Message> messages)
{
    if (messages.isEmpty() || !m_host.chat() || !m_store)
        co_return;
    // The picker may ask the server (a forum's topics): its refusal reads
    // on the screen's error line.
    Settled<std::optional<ForwardTarget>> picked =
        co_await settleWhileAlive(this, pickForwardTarget(m_screen, m_store));
    if (!picked.ok()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(picked.error);
        if (!refusal)
            std::rethrow_exception(picked.error);
        m_host.setError(refusal->message);
        co_return;
    }
    // Two levels of "nothing": a failed pick was dealt with above, while an empty value here means
    // that the user closed the picker. The selection stays in both cases.
    const std::optional<ForwardTarget> target = *picked.value;
    if (!target)
        co_return;
    QStringList authors;
    QStringList ids;
    for (const Message &message : std::as_const(messages)) {
        const QString author = authorOf(message);
        // Each author is listed once, in order of first appearance, while every message id is
        // kept.
        if (!authors.contains(author))
            authors.append(author);
        ids.append(message->id);
    }
    ForwardDraft draft;
    draft.sourceChatId = m_chatId;
    draft.messageIds = ids;
    draft.hideSender = target->hideSender;
    draft.silent = target->silent;
    draft.title = MessageActions::forwardTitle(messages.size());
    // One message shows its author and a preview. Several show only names: messages by A, B and A
    // again give "From: A, B". The check for an empty list at the top is what makes first() valid.
    draft.subtitle = messages.size() == 1
                         ? authors.first() + QStringLiteral(": ") + quotePreview(messages.first())
                         : QStringLiteral("From: ") + authors.join(QStringLiteral(", "));
    clearSelection();
    const std::optional<QString> topicId =
        target->topic ? std::optional(target->topic->id) : std::optional<QString>();
    // Both chat and topic have to match. Another topic of the same chat is a different
    // conversation, so it has to be opened like any other target.
    if (target->chatId == m_chatId && topicId == m_topicId) {
        if (ConversationComposer *composer = m_host.composer())
            composer->setForwardDraft(draft);
        co_return;
    }
    // Stored before the chat is opened, so the draft is already there when the new conversation
    // looks for it.
    ForwardDrafts::of(m_store).put(target->chatId, draft);
    PopupRouting::chatOpener(m_screen)(target->chatId, topicId, std::nullopt);
}

// ---- reports and blocks -------------------------------------------------------------------

QCoro::Task<> ThreadActions::report(QString title,
                                    std::function<QCoro::Task<>(QString, std::optional<QString>)> send,
                                    std::optional<QString> senderId, bool clearsSelection)
{
    // Gathers what the report page offers after sending, then shows the page with a closure that
    // does the sending. The chat and peer are read once here, so the offers reflect the moment at
    // which the page opened.
    const std::optional<Chat> chat = m_host.chat();
    QList<ReportFollowUp> followUps;
    QPointer<ThreadActions> self(this);
    if (chat) {
        const std::optional<PublicUser> peer = m_host.peer();
        const bool direct = (*chat)->type == QLatin1String("direct");
        const bool blockedPeer = direct && m_host.peerBlocked();
        // Blocking is offered for a known sender who is not the user, whose id is not the chat's
        // own and who is not the blocked peer of a direct chat. toggleBlock() would unblock in
        // that last case, so the test also protects its direction.
        if (senderId && senderId != myId() && *senderId != (*chat)->id && !blockedPeer) {
            const QString id = *senderId;
            followUps.append({QStringLiteral("Block user"), [self, id, direct, peer]() -> QCoro::Task<> {
                                  if (!self)
                                      co_return;
                                  // The peer of this direct chat goes through toggleBlock(), which
                                  // asks first and updates the screen. Anyone else is blocked at
                                  // once by blockAfterReport().
                                  if (direct && peer && peer->id == id)
                                      self->toggleBlock();
                                  else
                                      self->start(self->blockAfterReport(id), QStringLiteral("block failed"));
                              }});
        }
        if ((*chat)->type == QLatin1String("channel") || (*chat)->type == QLatin1String("group")) {
            const QString label = (*chat)->type == QLatin1String("channel") ? QStringLiteral("Leave channel")
                                                                            : QStringLiteral("Leave group");
            followUps.append({label, [self]() -> QCoro::Task<> {
                                  if (self)
                                      self->start(self->leaveNow(), QStringLiteral("leave failed"));
                                  // Makes the lambda a coroutine. Without a co_return or co_await
                                  // in its body it would be an ordinary function that has to
                                  // return a task.
                                  co_return;
                              }});
        }
    }
    // The report page keeps this closure and may close during the send: the
    // coroutine gets its own copies, never reads the closure after a wait.
    using Send = std::function<QCoro::Task<>(QString, std::optional<QString>)>;
    auto sendThenClear = [](QPointer<ThreadActions> self, Send send, bool clears, QString reason,
                            std::optional<QString> details) -> QCoro::Task<> {
        // An error thrown by the send leaves at this point, so the selection survives a failed
        // report. The coroutine's own copy of "send" keeps the captured ids and service alive
        // during the wait.
        co_await send(reason, details);
        if (self && clears)
            self->clearSelection();
    };
    // An ordinary function, not a coroutine: it only copies the captures into sendThenClear() and
    // returns that task, so the closure itself is no longer needed afterwards.
    auto sendAndClear = [self, send, clearsSelection, sendThenClear](QString reason,
                                                                     std::optional<QString> details) {
        return sendThenClear(self, send, clearsSelection, reason, details);
    };
    co_await showReportScreen(m_screen, sendAndClear, title, followUps);
}

void ThreadActions::reportPeer(const QString &userId)
{
    QPointer<PeopleService> people = AppScope::serviceOf(m_screen, &AppScope::people);
    start(report(
              QStringLiteral("Report this account"),
              [people, userId](QString reason, std::optional<QString> details) -> QCoro::Task<> {
                  if (people)
                      co_await people->reportUser(userId, reason, details);
              },
              userId, false),
          QStringLiteral("report failed"));
}

void ThreadActions::reportChat()
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat)
        return;
    QPointer<Reports> reports = AppScope::serviceOf(m_screen, &AppScope::reports);
    // The chat is copied into the closure, so the report concerns the chat as it was when the page
    // was asked for.
    const Chat target = *chat;
    const QString title = target->type == QLatin1String("channel") ? QStringLiteral("Report channel")
                                                                   : QStringLiteral("Report group");
    start(report(
              title,
              [reports, target](QString reason, std::optional<QString> details) -> QCoro::Task<> {
                  if (reports)
                      co_await reports->reportChat(target, reason, details);
              },
              std::nullopt, false),
          QStringLiteral("report failed"));
}

QCoro::Task<> ThreadActions::blockAfterReport(QString userId)
{
    QPointer<PeopleService> people = AppScope::serviceOf(m_screen, &AppScope::people);
    if (!m_store || !people)
        co_return;
    // The conversation may close while the server blocks: the answer is
    // still told in the window, and nothing of this object is read after
    // the wait unless it is still there.
    QPointer<ThreadActions> self(this);
    QPointer<ChatsStore> store = m_store;
    // The window, not the screen, shows the outcome, as it can outlive the conversation.
    QPointer<QWidget> host(m_screen ? m_screen->window() : nullptr);
    // Looked up before the wait, so that a failure can still name the user when the store has gone
    // in the meantime.
    const std::optional<PublicUser> user = store->users()->get(userId);
    Settled<void> done;
    // Caught by hand instead of with settleWhileAlive(), because the outcome has to be told even
    // when this object no longer exists.
    try {
        co_await people->setUserBlocked(userId, true);
    } catch (...) {
        done.error = std::current_exception();
    }
    if (done.ok()) {
        if (host)
            showSnackBar(host, QStringLiteral("Blocked"), 4000);
    } else {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        if (host)
            showSnackBar(host,
                         refusal ? refusal->message
                                 : QStringLiteral("Couldn't block ") + MessageActions::userLabel(user) +
                                       QLatin1Char('.'),
                         4000);
    }
    // What the screen shows follows the server's block list, whatever the
    // answer was.
    if (!self || !store)
        co_return;
    const std::optional<PublicUser> peer = m_host.peer();
    // Only when the blocked user is this screen's peer does its state need updating. It is asked
    // from the server instead of assumed, so it is right after a failed block as well.
    if (peer && peer->id == userId && people) {
        const bool blocked = co_await whileAlive(this, people->isUserBlocked(userId));
        m_host.setPeerBlocked(blocked);
    }
}

void ThreadActions::toggleBlock()
{
    // Turns the result of toggleBlockNow() into a task without a value, which is what start()
    // takes. The guard is a parameter, so it is kept in the coroutine after the local lambda has
    // gone.
    auto run = [](QPointer<ThreadActions> self) -> QCoro::Task<> {
        if (self)
            co_await self->toggleBlockNow();
    };
    start(run(this), QStringLiteral("block failed"));
}

// Reverses the block of the current peer and returns true only when the server has accepted it.
// False covers a missing peer or service, a cancelled question and a refusal. blockRequestNow()
// depends on this to decide whether to go on.
QCoro::Task<bool> ThreadActions::toggleBlockNow()
{
    const std::optional<PublicUser> peer = m_host.peer();
    QPointer<PeopleService> people = AppScope::serviceOf(m_screen, &AppScope::people);
    if (!peer || !people)
        co_return false;
    // Read before the question is asked, and used for both the request and the new state, so the
    // two cannot disagree. Only blocking asks for consent; unblocking goes straight to the server.
    const bool blocked = m_host.peerBlocked();
    if (!blocked) {
        const bool sure = co_await whileAlive(
            this, confirmDialog(
                      m_screen, QStringLiteral("Block ") + MessageActions::userLabel(peer) + QLatin1Char('?'),
                      QStringLiteral("Neither of you will be able to send messages in this chat until you "
                                     "unblock them. They are not told."),
                      QStringLiteral("Block"), true, QStringLiteral("block-dialog")));
        if (!sure)
            co_return false;
    }
    if (!co_await orError(people->setUserBlocked(peer->id, !blocked)))
        co_return false;
    m_host.setPeerBlocked(!blocked);
    co_return true;
}

// ---- chat actions ---------------------------------------------------------------------------

void ThreadActions::snackOrRaise(const std::exception_ptr &error)
{
    // The counterpart of orError() for calls that have already settled: a refusal appears in a
    // snack bar instead of on the error line, and other errors are rethrown. Call it only with an
    // error that is set.
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
    if (!refusal)
        std::rethrow_exception(error);
    showSnackBar(m_screen, refusal->message, 4000);
}

void ThreadActions::chooseWallpaper()
{
    start(chooseWallpaperNow(), QStringLiteral("wallpaper failed"));
}

QCoro::Task<> ThreadActions::chooseWallpaperNow()
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat || !m_store)
        co_return;
    const QString current = (*chat)->more().wallpaper.value_or(QStringLiteral("default"));
    const bool photo = (*chat)->more().wallpaperUrl.has_value();
    const std::optional<QString> key =
        co_await whileAlive(this, WallpaperSheet::choose(m_screen, current, photo));
    // Choosing the current key again changes nothing, unless a photo is in use: with "default" as
    // the key and a photo set, picking "default" still has to go to the server to replace the
    // photo.
    if (!key || (*key == current && !photo))
        co_return;
    if (*key == WallpaperSheet::kGallery) {
        co_await chooseGalleryWallpaper();
        co_return;
    }
    // The sheet's "default" entry is sent as an empty text instead of its key.
    const QString stored = *key == QLatin1String("default") ? QString() : *key;
    co_await orError(m_store->setWallpaper(m_chatId, stored));
}

QCoro::Task<> ThreadActions::chooseGalleryWallpaper()
{
    // Static, so the list is built on the first call and then shared by later ones.
    static const QStringList images{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("heic"),
                                    QStringLiteral("heif")};
    const QStringList files =
        co_await whileAlive(this, FilePicking::pick(m_screen, FilePicking::Request{true, images, true}));
    AppScope *scope = AppScope::of(m_screen);
    // Everything is tested after the picker has closed, since the screen's surroundings may have
    // changed while it was open. No files means that the user cancelled.
    if (files.isEmpty() || !m_store || !scope || !scope->api())
        co_return;
    // The wallpaper is set even when the conversation closes during the
    // upload: from here on only copies and guarded pointers are used.
    QPointer<ChatsStore> store = m_store;
    const QString chatId = m_chatId;
    QPointer<QWidget> host(m_screen->window());
    auto *progress = new ThreadActionsParts::WallpaperProgress(host);
    progress->open();
    // The dialog belongs to the window and is destroyed with it, possibly in the middle of the
    // upload. All later access, including the progress callback, goes through this guard.
    QPointer<ThreadActionsParts::WallpaperProgress> shown(progress);
    bool set = false;
    std::optional<QString> failure;
    try {
        // Only the first file is used, whatever the picker returns.
        const auto [category, mime] = MediaUploader::inspect(files.first());
        MediaUploader uploader(*scope->api());
        MediaUploader::Options options;
        options.onProgress = [shown](double fraction) {
            if (shown)
                shown->setFraction(fraction);
        };
        const Media media = co_await uploader.upload(files.first(), mime, options);
        // The upload is complete, but the photo still has to be set for the chat. That step has no
        // measurable progress, so the bar goes back to running without a value.
        if (shown)
            shown->setFraction(std::nullopt);
        if (store)
            co_await store->setWallpaperPhoto(chatId, media.id);
        set = true;
    } catch (const MediaValidationError &error) {
        failure = error.message();
    } catch (...) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        failure = refusal ? refusal->message : QStringLiteral("Couldn't set the wallpaper. Try again.");
    }
    // The dialog ignores attempts to close it, so it is deleted outright, on success and on
    // failure.
    if (shown)
        shown->deleteLater();
    if (host)
        showSnackBar(host, set ? QStringLiteral("Wallpaper set") : failure.value_or(QString()), 4000);
}

void ThreadActions::chooseAutoDelete()
{
    start(chooseAutoDeleteNow(), QStringLiteral("auto-delete failed"));
}

QCoro::Task<> ThreadActions::chooseAutoDeleteNow()
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat || !m_store)
        co_return;
    const std::optional<qint64> current = (*chat)->more().autoDeleteSeconds;
    QList<SheetDialog::Row> rows;
    for (const AutoDeleteOption &option : kAutoDeleteOptions()) {
        // Off has no seconds and gets the key "0"; an option of 86400 seconds gets "86400". The
        // key is turned back into a number below, where 0 becomes none again.
        const QString key = QString::number(option.seconds.value_or(0));
        rows.append({.key = key,
                     .label = option.label,
                     .objectName = QStringLiteral("auto-delete-") + key,
                     .checked = option.seconds.value_or(0) == current.value_or(0),
                     .radio = true});
    }
    const std::optional<QString> key = co_await whileAlive(
        this, SheetDialog::ask(m_screen, QStringLiteral("Auto-delete messages"), rows,
                               QStringLiteral("auto-delete-sheet"),
                               QStringLiteral("Messages older than this are removed for "
                                              "everyone in the chat. New messages are not "
                                              "affected until they reach that age.")));
    if (!key)
        co_return;
    const qint64 seconds = key->toLongLong();
    const std::optional<qint64> chosen = seconds > 0 ? std::optional(seconds) : std::nullopt;
    // None and 0 both mean off and are compared as equal. Picking the current time again so ends
    // here, without a call to the server.
    if (chosen.value_or(0) == current.value_or(0))
        co_return;
    const Settled<void> done = co_await settleWhileAlive(this, m_store->setAutoDelete(m_chatId, chosen));
    if (!done.ok()) {
        snackOrRaise(done.error);
        co_return;
    }
    // Built only after the server has accepted the time, so the screen does not show one that was
    // refused. Off is marked by its own flag instead of a number.
    Chat::Changes changes;
    if (chosen)
        changes.autoDeleteSeconds = *chosen;
    else
        changes.clearAutoDelete = true;
    // The screen takes up the store's copy of the chat on every refresh, so
    // that copy carries the new time too; else the sheet would offer the old
    // time as current and send the new one again.
    if (const std::optional<Chat> row = m_store->chatById(m_chatId))
        m_store->upsertChat(row->copyWith(changes));
    m_host.replaceChat(chat->copyWith(changes));
    showSnackBar(m_screen,
                 chosen ? QStringLiteral("Messages will be deleted after ") + autoDeleteLabel(chosen) +
                              QLatin1Char('.')
                        : QStringLiteral("Auto-delete is off."),
                 4000);
}

void ThreadActions::clearHistory()
{
    start(clearHistoryNow(), QStringLiteral("clear history failed"));
}

QCoro::Task<> ThreadActions::clearHistoryNow()
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat || !m_store)
        co_return;
    const std::optional<bool> everyone = co_await whileAlive(
        this, DeleteDialogs::confirmClearHistory(m_screen, *chat, MessageActions::canModerate(chat)));
    // None is a cancelled dialog. Otherwise the value picks one of the two calls below: true
    // clears for everyone, false only for the user.
    if (!everyone)
        co_return;
    const Settled<void> done = co_await settleWhileAlive(
        this, *everyone ? m_store->clearHistoryForEveryone(m_chatId) : m_store->clearHistoryForMe(m_chatId));
    if (!done.ok()) {
        snackOrRaise(done.error);
        co_return;
    }
    // The thread is loaded again for the same topic, so the screen shows what is left after
    // clearing. A refusal here is told separately, as the clearing itself has already succeeded.
    const Settled<void> reloaded =
        co_await settleWhileAlive(this, m_store->loadMessages(m_chatId, m_topicId));
    if (!reloaded.ok())
        snackOrRaise(reloaded.error);
}

void ThreadActions::toggleMute(bool muted)
{
    start(toggleMuteNow(muted), QStringLiteral("mute failed"));
}

// The argument is the present state, not the wanted one: true unmutes at once, false first asks
// how long to mute.
QCoro::Task<> ThreadActions::toggleMuteNow(bool muted)
{
    if (!m_store)
        co_return;
    // A present but empty text means unmute, while none means that the picker was closed without a
    // choice. The two have to stay distinct, since only the second one stops here.
    std::optional<QString> until = QString();
    if (!muted)
        until = co_await whileAlive(this, MuteChoices::pickMuteUntil(m_screen));
    if (!until)
        co_return;
    const Settled<void> done = co_await settleWhileAlive(
        this, m_store->updateChatPreferences(m_chatId, std::nullopt, std::nullopt, *until));
    if (!done.ok()) {
        snackOrRaise(done.error);
        co_return;
    }
    if (m_screen)
        showSnackBar(m_screen,
                     until->isEmpty() ? QStringLiteral("Unmuted.") : MuteChoices::mutedLabel(*until),
                     kMutedMs);
}

// ---- message requests -------------------------------------------------------------------

void ThreadActions::setRequestBusy(bool busy)
{
    // Accepting and deleting a request share this flag and return early while it is set, so a
    // second click cannot start a competing call.
    m_requestBusy = busy;
    emit requestBusyChanged();
}

void ThreadActions::acceptRequest()
{
    start(acceptNow(), QStringLiteral("accept failed"));
}

QCoro::Task<> ThreadActions::acceptNow()
{
    if (!m_store || m_requestBusy)
        co_return;
    setRequestBusy(true);
    const Settled<Chat> done = co_await settleWhileAlive(this, m_store->acceptMessageRequest(m_chatId));
    // Taken back before the outcome is looked at. A rethrow further down would otherwise leave it
    // set, and later attempts to accept or delete would return without doing anything.
    setRequestBusy(false);
    if (done.ok()) {
        m_host.replaceChat(*done.value);
        co_return;
    }
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
    if (!refusal)
        std::rethrow_exception(done.error);
    showSnackBar(m_screen, refusal->message, 4000);
}

void ThreadActions::deleteRequest()
{
    start(deleteRequestNow(false), QStringLiteral("request delete failed"));
}

// Declines the request and closes the conversation. The argument silences the "Request deleted."
// message, which blockRequestNow() uses because the user asked for a block.
QCoro::Task<> ThreadActions::deleteRequestNow(bool quiet)
{
    const std::optional<Chat> chat = m_host.chat();
    if (!chat || !m_store || m_requestBusy)
        co_return;
    // Only a direct chat has a request to delete; a group or channel is left instead.
    if ((*chat)->type != QLatin1String("direct")) {
        co_await leaveNow();
        co_return;
    }
    // Fetched before the wait, so that the message appears in the window, which stays when the
    // conversation closes right after it.
    QPointer<QWidget> host(m_screen ? m_screen->window() : nullptr);
    setRequestBusy(true);
    const Settled<void> done = co_await settleWhileAlive(this, m_store->deleteMessageRequest(m_chatId));
    setRequestBusy(false);
    if (!done.ok()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        if (!refusal)
            std::rethrow_exception(done.error);
        showSnackBar(m_screen, refusal->message, 4000);
        co_return;
    }
    if (!quiet && host)
        showSnackBar(host, QStringLiteral("Request deleted."), 4000);
    m_host.close();
}

// Leaves the chat and closes the conversation only when the server has agreed. After a refusal the
// screen stays open and a snack bar gives the reason.
QCoro::Task<> ThreadActions::leaveNow()
{
    const std::optional<Chat> chat = m_host.chat();
    AppScope *scope = AppScope::of(m_screen);
    GroupAdmin *admin = scope ? scope->groupAdmin() : nullptr;
    if (!chat || !admin || !myId())
        co_return;
    const Settled<void> done = co_await settleWhileAlive(this, admin->leaveChat(*chat));
    if (!done.ok()) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        if (!refusal)
            std::rethrow_exception(done.error);
        showSnackBar(m_screen, refusal->message, 4000);
        co_return;
    }
    m_host.closeToFirst();
}

void ThreadActions::blockRequest()
{
    start(blockRequestNow(), QStringLiteral("request block failed"));
}

QCoro::Task<> ThreadActions::blockRequestNow()
{
    // Toggling can also unblock, so success alone is not enough: the request is deleted only if
    // the peer is blocked afterwards. A cancelled question or a refusal gives false and leaves the
    // request as it was.
    if (co_await toggleBlockNow() && m_host.peerBlocked())
        co_await deleteRequestNow(true);
}
