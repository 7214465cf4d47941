/*
 * Receives the bubble delegate's signals and turns each into a page, a question, a media action or
 * a call to one of the screen's Host callbacks. Work that has to wait runs as a coroutine, started
 * through run() or runDetached(), and looks again at the guarded pointers it still needs after
 * waiting. Content taps go through runContent(), which picks the media service's method by action
 * and kind. Several openers do nothing while messages are being selected, which selecting() asks
 * of the host.
 */
#include "features/thread/MessageTaps.h"

#include "core/Async.h"
#include "core/text/LinkOpener.h"
#include "features/channels/PostCommentsScreen.h"
#include "features/home/HomePage.h"
#include "features/links/DeepLinkRouter.h"
#include "features/profile/UserProfileScreen.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/thread/ClickTask.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "models/TimelineRoles.h"
#include "services/chats/ChatsStore.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleMedia.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "services/session/SessionService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QAbstractItemModel>

namespace {

const QString kTapsArea = QStringLiteral("thread");

// The default for m_confirmAddress. It shows the address itself, since the link's text may say
// something else; toDisplayString() leaves out a password if the address has one. The URL is taken
// by value so that it outlives the wait for the answer.
QCoro::Task<bool> askOpenLink(QWidget *context, QUrl url)
{
    co_return co_await confirmDialog(context, QStringLiteral("Open link?"), url.toDisplayString(),
                                     QStringLiteral("Open"), false, QStringLiteral("confirm-link"));
}

// Turns an empty id into "no chat", so the media calls below never get an empty string as a chat
// id.
std::optional<QString> chatIdOf(const Message &message)
{
    return message->chatId.isEmpty() ? std::nullopt : std::optional<QString>(message->chatId);
}

} // namespace

// The screen is the parent, so the controller is deleted with it. The delegate, screen and store
// are held as QPointers, which turn null if one of them goes first.
MessageTaps::MessageTaps(MessageBubbleDelegate *delegate, QWidget *screen, ChatsStore *store, Host host)
    : QObject(screen), m_delegate(delegate), m_screen(screen), m_store(store), m_host(std::move(host)),
      m_confirmAddress(askOpenLink)
{
    connect(delegate, &MessageBubbleDelegate::linkActivated, this, &MessageTaps::openLink);
    connect(delegate, &MessageBubbleDelegate::userActivated, this, &MessageTaps::openUserProfile);
    connect(delegate, &MessageBubbleDelegate::publicNameActivated, this, &MessageTaps::openPublicName);
    // The handlers that return a task are wrapped in a lambda, because a direct connection would
    // drop the task and its errors instead of handing them to run().
    connect(delegate, &MessageBubbleDelegate::forwardOriginActivated, this, [this](const Message &message) {
        run(forwardOriginTap(message), QStringLiteral("open origin"));
    });
    connect(delegate, &MessageBubbleDelegate::commentsRequested, this, &MessageTaps::openComments);
    connect(delegate, &MessageBubbleDelegate::stickerActivated, this, &MessageTaps::openStickerPack);
    connect(delegate, &MessageBubbleDelegate::callBackRequested, this,
            [this](const QString &type) { run(confirmCallBack(type), QStringLiteral("call again")); });
    connect(delegate, &MessageBubbleDelegate::contentTapped, this, &MessageTaps::runContent);
    connect(delegate, &MessageBubbleDelegate::mediaOpenRequested, this, [this](const Message &message) {
        // Each Host callback may be empty, and calling an empty std::function throws, hence the
        // check before each use.
        if (m_host.openMedia)
            m_host.openMedia(message);
    });
    connect(delegate, &MessageBubbleDelegate::pollVoteRequested, this,
            [this](const Message &message, const QStringList &optionIds) {
                if (m_host.vote)
                    m_host.vote(message, optionIds);
            });
}

bool MessageTaps::selecting() const
{
    return m_host.selecting && m_host.selecting();
}

void MessageTaps::run(QCoro::Task<> task, const QString &what)
{
    if (m_screen)
        runFromClick(m_screen, std::move(task), kTapsArea, what);
}

void MessageTaps::openLink(const QUrl &url, bool askFirst)
{
    // The lambda captures nothing and gets all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with the lambda object when openLink()
    // returns, before the question is answered.
    auto open = [](QPointer<MessageTaps> self, QPointer<QWidget> context, QUrl url, bool ask,
                   ConfirmAddress confirm) -> QCoro::Task<> {
        // The question runs a nested event loop: the screen may be gone when
        // it returns.
        if (ask && confirm && LinkOpener::isExternalSchemeAllowed(url.scheme())) {
            // Asked only for schemes that LinkOpener allows; an address with another scheme goes
            // straight on to ::openLink without a question.
            const bool go = co_await confirm(context.data(), url);
            if (!go || !self || !context)
                co_return;
        }
        // Emitted before the opening is awaited, so the signal says that the address was handed
        // on, not that it opened.
        emit self->linkOpened(url);
        co_await ::openLink(context.data(), url);
    };
    runDetached(open(this, m_screen, url, askFirst, m_confirmAddress), QStringLiteral("links"),
                QStringLiteral("open link"));
}

QCoro::Task<bool> MessageTaps::confirmRequestLink(QWidget *context, QUrl url)
{
    bool request = false;
    // Climbs from the widget to the nearest enclosing thread and stops there. With a null context,
    // or outside a thread, no request is found and the answer is yes.
    for (QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto *thread = qobject_cast<ChatThreadScreen *>(widget)) {
            request = thread->chat() && (*thread->chat())->isRequest;
            break;
        }
    }
    if (!request)
        co_return true;
    co_return co_await confirmDialog(
        context, QStringLiteral("Open link?"),
        url.toDisplayString() + QStringLiteral("\n\nThis message is from someone not in your contacts."),
        QStringLiteral("Open"), false, QStringLiteral("confirm-request-link"));
}

void MessageTaps::openUserProfile(const QString &userId)
{
    if (!m_screen || selecting())
        return;
    runDetached(::openUserProfile(m_screen, userId), QStringLiteral("profile"),
                QStringLiteral("open failed"));
}

void MessageTaps::openPublicName(const QString &name)
{
    if (m_screen)
        runDetached(DeepLinkRouter::openPublicName(m_screen, name), QStringLiteral("links"),
                    QStringLiteral("open name"));
}

// A user as origin comes before a chat, and openUserProfile() does its own check for selecting.
// The message is taken by value so that it stays valid while the chat is fetched.
QCoro::Task<> MessageTaps::forwardOriginTap(Message message)
{
    const MessageExtra &extra = message.extra();
    if (extra.forwardedFromUserId) {
        openUserProfile(*extra.forwardedFromUserId);
        co_return;
    }
    if (!extra.forwardedFromChatId || !m_store || selecting())
        co_return;
    const QString chatId = *extra.forwardedFromChatId;
    // A chat the store doesn't know is fetched before its screen opens, so a refusal is told here
    // in the current thread. Only the success counts; the new screen is given the id, not the
    // fetched chat.
    if (!m_store->chatById(chatId)) {
        const Settled<Chat> fetched = co_await settleWhileAlive(this, m_store->fetchChat(chatId));
        if (!fetched.ok()) {
            // Only a refusal of the server is told here; anything else goes
            // on to the click's own report.
            const std::optional<ServerRefusal> refusal = ServerRefusal::of(fetched.error);
            if (!refusal)
                std::rethrow_exception(fetched.error);
            // 403 and 404 get the same wording, so the user isn't told which of the two it was.
            // Another refusal, such as a 500, shows the server's own message.
            const bool hidden = refusal->status == 403 || refusal->status == 404;
            if (m_screen)
                showSnackBar(m_screen,
                             hidden ? QStringLiteral("This chat is private, or you're not a member.")
                                    : refusal->message,
                             4000);
            co_return;
        }
    }
    // The screen may have gone during the fetch, so it is checked again before its navigator is
    // looked up.
    if (Navigator *navigator = m_screen ? Navigator::of(m_screen) : nullptr)
        navigator->push(new ChatThreadScreen(chatId));
}

void MessageTaps::openComments(const QString &messageId)
{
    if (!m_screen || selecting())
        return;
    if (m_host.recordView)
        m_host.recordView(messageId);
    // Closing the comments reloads the newest page so the post's comment
    // count is current.
    const std::optional<Chat> chat = m_host.chat ? m_host.chat() : std::nullopt;
    // The page needs the post itself, not just its id, so a post that the store doesn't hold opens
    // nothing.
    const std::optional<Message> post =
        chat && m_store ? m_store->messageById((*chat)->id, messageId) : std::nullopt;
    if (!chat || !post)
        return;
    auto *page = new PostCommentsScreen((*chat)->id, *post, (*chat)->commentsEnabled);
    Navigator *navigator = Navigator::of(m_screen);
    // The page has no parent until it is pushed, so without a navigator it must be deleted here.
    // The reload is connected only after this, so that deletion doesn't trigger it.
    if (!navigator) {
        delete page;
        return;
    }
    // The page's destruction stands for its closing, however it comes about. With this as the
    // context, the connection ends if the controller goes first.
    connect(page, &QObject::destroyed, this, [this] {
        if (m_host.reloadNewest)
            m_host.reloadNewest();
    });
    // The comments are a page of the thread's own stack, never a popup.
    navigator->push(page);
}

void MessageTaps::openStickerPack(const Message &message)
{
    if (!m_screen || selecting() || !message->sticker)
        return;
    if (m_host.openStickerPack)
        m_host.openStickerPack(message->sticker->packId);
    else
        DeepLinkRouter::openStickerPack(m_screen, message->sticker->packId);
}

QCoro::Task<> MessageTaps::confirmCallBack(QString callType)
{
    if (!m_screen || selecting())
        co_return;
    const std::optional<Chat> chat = m_host.chat ? m_host.chat() : std::nullopt;
    const QString title =
        QStringLiteral("Call ") + (chat ? chat->title() : QStringLiteral("them")) + QStringLiteral(" again?");
    const DialogChoice voice{QStringLiteral("call-again-audio"), QStringLiteral("Voice")};
    const DialogChoice video{QStringLiteral("call-again-video"), QStringLiteral("Video")};
    // The kind of the earlier call comes last, where the eye lands.
    const QList<DialogChoice> choices =
        callType == QLatin1String("video") ? QList{voice, video} : QList{video, voice};
    const std::optional<QString> chosen =
        co_await whileAlive(this, choiceDialog(m_screen, title, {}, choices, QStringLiteral("call-again")));
    // Without a choice nothing is started, and the same holds when the host gave no way to start a
    // call.
    if (!chosen || !m_host.startCall)
        co_return;
    // Turns the button's key back into a call type: "call-again-audio" becomes "audio", and the
    // other key becomes "video". The earlier call's type only set the order of the buttons.
    m_host.startCall(*chosen == voice.key ? QStringLiteral("audio") : QStringLiteral("video"));
}

void MessageTaps::runContent(const ContentTap &tap)
{
    BubbleMedia *media = m_delegate ? m_delegate->looks().media.data() : nullptr;
    const Message &message = tap.message;
    // Every action below works on the message's file, so a message without one ends here.
    // toggleAudio() relies on this check and reads message->media without its own.
    if (!media || !message->media)
        return;
    const Media &file = *message->media;
    switch (tap.action.kind) {
    case ContentAction::Open:
        run(DocumentOpening::open(m_screen, media, file, chatIdOf(message)), QStringLiteral("open file"));
        return;
    case ContentAction::OpenWith:
        run(DocumentOpening::openWith(m_screen, media, file), QStringLiteral("open with"));
        return;
    case ContentAction::Download:
        // A tap that carries an album is for the whole album and goes to its pill. Otherwise the
        // one file is fetched, and only a document is listed among the downloads.
        if (!tap.album.isEmpty())
            AlbumPill::tap(tap.album, media);
        else
            media->download(file, chatIdOf(message),
                            tap.kind == ContentKind::Document ? BubbleMedia::Listing::InDownloads
                                                              : BubbleMedia::Listing::Unlisted);
        return;
    case ContentAction::Cancel:
        media->cancel(file.id);
        return;
    case ContentAction::Reveal:
        media->reveal(file.id);
        return;
    case ContentAction::PlayToggle:
        // GIFs and round videos have their own toggles; every other kind is played as audio.
        if (tap.kind == ContentKind::Gif)
            media->toggleGif(file);
        else if (tap.kind == ContentKind::RoundVideo)
            media->toggleRound(file);
        else
            toggleAudio(tap);
        return;
    case ContentAction::Seek:
        // The fraction is a share of the whole length: 0.25 of a 180000 ms track seeks to 45000
        // ms. Without a playback object the tap does nothing.
        if (AudioPlayback *playback = media->playback())
            playback->seek(std::chrono::milliseconds(
                qint64(double(playback->duration().count()) * tap.action.fraction)));
        return;
    case ContentAction::Speed:
        if (AudioPlayback *playback = media->playback())
            playback->cycleSpeed();
        return;
    case ContentAction::ShowInFolder:
        if (MediaIndex *index = media->index()) {
            // Only a file with an exported path can be shown; for others the tap has no effect.
            if (const std::optional<QString> path = index->exportedPath(file.id))
                MediaSaving::showInFinder(*path);
        }
        return;
    case ContentAction::RequestCopy:
        runDetached(toggleFileRequest(file), kTapsArea, QStringLiteral("file request"));
        return;
    default:
        return;
    }
}

QCoro::Task<> MessageTaps::toggleFileRequest(Media file)
{
    // Guarded because the media service may be deleted while the server is awaited, unlike in
    // runContent(), which doesn't wait.
    QPointer<BubbleMedia> media = m_delegate ? m_delegate->looks().media.data() : nullptr;
    // The busy mark also keeps a second click from sending the opposite request before the first
    // is answered.
    if (!media || !m_store || media->requestBusy(file.id))
        co_return;
    // Read once before the wait, so what is sent and what is stored afterwards agree: with false
    // here, true is sent and true is stored on success.
    const bool requested = media->requestedByMe(file);
    media->setRequestBusy(file.id, true);
    const Settled<void> done =
        co_await settleWhileAlive(this, m_store->setFileRequested(file.id, !requested));
    if (!media)
        co_return;
    // Cleared before the result is looked at, so a failure frees the button too.
    media->setRequestBusy(file.id, false);
    if (done.ok()) {
        media->setRequestedByMe(file, !requested);
        co_return;
    }
    // The button stays as it was; the snack bar says why.
    QString why = QStringLiteral("Could not reach the server.");
    // An error that is no refusal keeps the text about reaching the server. A refusal uses the
    // server's message, except for a 404 or when that message is empty.
    if (const std::optional<ServerRefusal> refused = ServerRefusal::of(done.error))
        why = refused->status == 404       ? QStringLiteral("This file is no longer available.")
              : refused->message.isEmpty() ? QStringLiteral("Could not send your request.")
                                           : refused->message;
    if (m_screen)
        showSnackBar(m_screen, why, 4000);
}

void MessageTaps::toggleAudio(const ContentTap &tap)
{
    BubbleMedia *media = m_delegate ? m_delegate->looks().media.data() : nullptr;
    AudioPlayback *playback = media ? media->playback() : nullptr;
    const Message &message = tap.message;
    if (!playback)
        return;
    // The following audio of the same kind plays next.
    QList<Media> next;
    const bool music = message->media->isMusic();
    const QAbstractItemModel *model = tap.index.model();
    // Walks the rows below the tapped one to the end of the model. An index without a model gives
    // an empty list, and the tapped audio still plays alone.
    for (int row = tap.index.row() + 1; model && row < model->rowCount(); ++row) {
        const QVariant value = model->index(row, 0).data(TimelineRoles::MessageRole);
        if (!value.canConvert<Message>())
            continue;
        const Message later = value.value<Message>();
        // Unfit rows are skipped and don't end the run. If a voice message is followed by music, a
        // deleted voice message and another voice message, only the last one is queued. An audio
        // without a URL, or with a moderation mark, is left out as well.
        if (later->type != QLatin1String("audio") || !later->media || !later->media->url ||
            later.extra().deletedAt || later.extra().moderation || later->media->isMusic() != music)
            continue;
        next.append(*later->media);
    }
    runDetached(playback->toggle(*message->media, chatIdOf(message), next, media->settings()),
                QStringLiteral("bubble"), QStringLiteral("play audio"));
}
