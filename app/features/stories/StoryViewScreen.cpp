/*
 * Shows groups of stories one story at a time, and lets the reader react, reply, delete a story or
 * see who viewed it. start() runs showStory(), which loads the media and sets the time to show it;
 * syncPlayback() then runs or pauses the progress animation and the video together, and the
 * animation's end calls next(). m_group and m_index name the current story in the shared groups,
 * which react() and deleteCurrent() edit in place. Each load takes a new m_generation, by which a
 * late one knows it is stale. Buttons and the reply field are child widgets; the rest is painted.
 */
#include "features/stories/StoryViewScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/text/TimeTexts.h"
#include "features/home/HomePage.h"
#include "features/search/RowPaint.h"
#include "features/stories/StoryAvatarPaint.h"
#include "features/stories/StoryText.h"
#include "features/stories/StoryVideo.h"
#include "models/UpdatesModel.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/session/ServerFailure.h"
#include "services/settings/ViewerSupport.h"
#include "services/stories/StoryFeed.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/avatar/StoryBackgrounds.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

namespace {

// Stands in for a failure that carries no message from the server.
const QString kGeneralFailure = QStringLiteral("Something went wrong. Check your connection and try again.");
const QString kLoadFailed = QStringLiteral("This update couldn't be loaded.");
const QColor kLiked(0xFF, 0x4F, 0x9A);
constexpr int kTopBand = 84;
constexpr int kBottomBand = 150;
// In pixels per second, the unit releaseSpeed() answers in.
constexpr double kCloseSpeed = 300;
// How far a press moves before it is a drag (and no long press), and how
// much of the drag's end its release speed is measured over.
constexpr int kDragSlop = 18;
constexpr quint64 kSpeedWindowMs = 100;

QColor whiteAt(double alpha)
{
    QColor white(Qt::white);
    white.setAlphaF(alpha);
    return white;
}

// One line of the viewers sheet: the viewer's avatar, name and, when it
// reads, how long ago they looked.
QWidget *viewerRow(const StoryViewer &viewer, const QString &name, const std::optional<QString> &when)
{
    auto *row = new QWidget;
    // Lets clicks through to the list item beneath this widget.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(12);
    line->addWidget(
        new ChatAvatar({viewer.user.avatarUrl, name, viewer.user.id, viewer.user.nameColor}, 18, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(name, row);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::font(15));
    texts->addWidget(title);
    if (when) {
        auto *time = new QLabel(*when, row);
        time->setFont(AppTheme::font(13));
        time->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
        texts->addWidget(time);
    }
    line->addLayout(texts, 1);
    return row;
}

QToolButton *barButton(const QString &icon, const QString &label, const QString &name, QWidget *parent)
{
    QToolButton *button = HomePage::iconButton(icon, label, name, parent);
    button->setIcon(Icons::icon(icon, Qt::white));
    return button;
}

} // namespace

// The second character asks for the emoji form of the heart. refreshControls() compares the stored
// reaction with this whole string, so a heart without it would not show as liked.
const QString StoryViewScreen::kHeart = QStringLiteral("\u2764\uFE0F");

// The groups must not be null, `first` must be in range and its group must hold a story, as
// openStoryViewer() checks: story() looks the current one up by index without asking. The controls
// are made once here, and refreshControls() decides for each story which of them show.
StoryViewScreen::StoryViewScreen(SharedStoryGroups groups, int first, QWidget *parent)
    : QWidget(parent), m_groups(std::move(groups)), m_group(first)
{
    setObjectName(QStringLiteral("story-viewer"));
    setAccessibleName(QStringLiteral("Updates viewer"));
    // The navigator fades the viewer in and out rather than zooming it.
    setProperty("fadesInOut", true);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The author's picture comes from the image cache; it is drawn once it arrives.
    connect(&CachedImage::instance(), &CachedImage::loaded, this, qOverload<>(&QWidget::update));
    m_index = m_groups->at(m_group).firstUnseen();
    m_progress = new QVariantAnimation(this);
    m_progress->setStartValue(0.0);
    m_progress->setEndValue(1.0);
    connect(m_progress, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The signal comes when the time has run out and not from stop() halfway, so stopping the
    // animation for a reload or on closing does not move to another story.
    connect(m_progress, &QVariantAnimation::finished, this, &StoryViewScreen::next);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(400);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // Tells mouseReleaseEvent() that this press was a hold, so that letting go resumes the
        // story instead of counting as a tap.
        m_pressHeld = true;
        hold(true);
    });

    m_mute =
        barButton(QStringLiteral("speaker-off"), QStringLiteral("Mute"), QStringLiteral("story-mute"), this);
    connect(m_mute, &QToolButton::clicked, this, [this] {
        if (m_video)
            m_video->setVolume(m_video->volume() == 0 ? 1 : 0);
        refreshControls();
    });
    m_delete =
        barButton(QStringLiteral("delete"), QStringLiteral("Delete"), QStringLiteral("story-delete"), this);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        runDetached(deleteCurrent(), QStringLiteral("stories"), QStringLiteral("delete failed"));
    });
    m_close =
        barButton(QStringLiteral("close"), QStringLiteral("Close"), QStringLiteral("story-close"), this);
    connect(m_close, &QToolButton::clicked, this, &StoryViewScreen::closeViewer);

    m_views = new QToolButton(this);
    m_views->setObjectName(QStringLiteral("story-views"));
    m_views->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_views->setIcon(Icons::icon(QStringLiteral("eye"), Qt::white));
    m_views->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; background: transparent; }"));
    connect(m_views, &QToolButton::clicked, this, [this] {
        runDetached(showViewers(), QStringLiteral("stories"), QStringLiteral("viewers failed"));
    });

    m_reactions = new QWidget(this);
    m_reactions->setObjectName(QStringLiteral("story-reactions"));
    auto *reactions = new QHBoxLayout(m_reactions);
    reactions->setContentsMargins(0, 0, 0, 0);
    for (const QString &emoji : {kHeart, QStringLiteral("😂"), QStringLiteral("😮"), QStringLiteral("😢"),
                                 QStringLiteral("🔥"), QStringLiteral("👍")}) {
        auto *button = new QToolButton(m_reactions);
        button->setText(emoji);
        button->setAccessibleName(QStringLiteral("React ") + emoji);
        // These buttons show only while the reply field has the focus. Taking it from the field
        // would hide them between press and release, and the click would be lost; the send button
        // keeps off the focus for the same reason.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; font-size: 22pt; }"));
        connect(button, &QToolButton::clicked, this, [this, emoji] {
            runDetached(react(emoji), QStringLiteral("stories"), QStringLiteral("reaction failed"));
        });
        reactions->addWidget(button);
    }
    m_reply = new QLineEdit(this);
    m_reply->setObjectName(QStringLiteral("story-reply"));
    m_reply->setPlaceholderText(QStringLiteral("Reply…"));
    m_reply->setAccessibleName(QStringLiteral("Reply"));
    m_reply->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(255,255,255,30);"
                                          " border: 1px solid rgba(255,255,255,90); border-radius: 20px;"
                                          " padding: 8px 14px; }"));
    // eventFilter() watches the field's focus, which pauses the story.
    m_reply->installEventFilter(this);
    connect(m_reply, &QLineEdit::returnPressed, this,
            [this] { runDetached(sendReply(), QStringLiteral("stories"), QStringLiteral("reply failed")); });
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("story-send"));
    m_send->setText(QStringLiteral("Send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setFocusPolicy(Qt::NoFocus);
    m_send->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; font-weight: 600; }"));
    connect(m_send, &QToolButton::clicked, this,
            [this] { runDetached(sendReply(), QStringLiteral("stories"), QStringLiteral("reply failed")); });
    m_like = new QToolButton(this);
    m_like->setObjectName(QStringLiteral("story-like"));
    m_like->setAutoRaise(true);
    m_like->setIconSize(QSize(26, 26));
    connect(m_like, &QToolButton::clicked, this, [this] {
        runDetached(react(kHeart), QStringLiteral("stories"), QStringLiteral("reaction failed"));
    });

    // Waits for the event loop, so that openStoryViewer() has pushed the viewer by the time
    // showStory() looks for its AppScope and measures the box. With `this` as context, the call is
    // dropped if the viewer goes first.
    QTimer::singleShot(0, this, [this] {
        setFocus();
        start();
    });
}

StoryViewScreen::~StoryViewScreen()
{
    // Pending media loads see they are stale.
    ++m_generation;
}

// Both indexes have to be valid, so code that removes stories or groups must correct them before
// anything calls this. The reference points into the shared list and must not be kept across a
// wait or a removal.
const Story &StoryViewScreen::story() const
{
    return m_groups->at(m_group).stories.at(m_index);
}

// A story counts as the reader's own when they wrote it, or when it belongs to a chat they own or
// may post in. Without a store, or with a chat the store does not know, only the author's id
// decides.
bool StoryViewScreen::isMyStory(const Story &story, const std::optional<QString> &myId,
                                const ChatsStore *store)
{
    if (myId && story.author.id == *myId)
        return true;
    if (!story.chatId || !store)
        return false;
    const std::optional<Chat> chat = store->chatById(*story.chatId);
    return chat && ((*chat)->isOwner || chat->hasRight(QStringLiteral("post_messages")));
}

// An unknown length (0) and one at or over the limit both get kVideoLimitMs; a shorter video is
// shown for exactly its own length.
qint64 StoryViewScreen::videoDisplayMs(qint64 durationMs)
{
    return durationMs > 0 && durationMs < kVideoLimitMs ? durationMs : kVideoLimitMs;
}

bool StoryViewScreen::mine() const
{
    // The cast is there only for the lookup, which takes a non-const widget. Without a scope or a
    // store there is no id to compare, and the story counts as someone else's.
    AppScope *scope = AppScope::of(const_cast<StoryViewScreen *>(this));
    ChatsStore *store = scope ? scope->store() : nullptr;
    return isMyStory(story(), store ? store->myId() : std::nullopt, store);
}

// Two separate reasons to pause: ending a hold does not resume the story while the reply field
// still has the focus.
bool StoryViewScreen::paused() const
{
    return m_held || m_reply->hasFocus();
}

void StoryViewScreen::start()
{
    runDetached(showStory(), QStringLiteral("stories"), QStringLiteral("story not shown"));
}

// Everything of the previous story is cleared before the first wait, so the spinner or the new
// text shows at once. Then the media loads, and only a load that is still current sets the display
// time, marks the story ready and starts playback. Failing media does not stop the sequence: the
// story shows an error for kStillMs and the next one follows.
QCoro::Task<> StoryViewScreen::showStory()
{
    QPointer<StoryViewScreen> self(this);
    // Makes any earlier call that is still waiting stale.
    const quint64 generation = ++m_generation;
    m_progress->stop();
    m_progress->setCurrentTime(0);
    // The QPointer becomes null by itself, which also hides the mute button in refreshControls()
    // below.
    delete m_video.data();
    m_image = QImage();
    // Until this is true again syncPlayback() does nothing, so a hold or a focus change during the
    // load cannot start the clock.
    m_ready = false;
    m_error.reset();
    m_notice.reset();
    m_textScroll = 0;
    refreshControls();
    update();

    AppScope *scope = AppScope::of(this);
    ApiService *api = scope ? scope->api() : nullptr;
    // A copy, since the lists may be edited while this waits.
    const Story current = story();
    // Only a story of someone else that is not yet marked as viewed is reported; the request runs
    // on its own and does not delay the display.
    if (api && !mine() && !current.viewed)
        runDetached(StoryFeed::reportView(*api, current.id), QStringLiteral("stories"),
                    QStringLiteral("view not reported"));

    const std::optional<QString> url =
        current.media && current.media->url
            ? std::optional(ViewerSupport::absoluteMediaUrl(*current.media->url))
            : std::nullopt;
    // `self` is tested first, because m_generation cannot be read once the viewer is gone.
    const auto stale = [&] { return !self || generation != m_generation; };
    // Stays in force for text, pictures and media without an address; only an opened video
    // replaces it.
    qint64 display = kStillMs;
    try {
        if (current.type == QLatin1String("video") && url) {
            // Kept in a local until it has opened. m_video is what the painting, the mute button
            // and syncPlayback() use, and they should meet only a player that is ready.
            QPointer<StoryVideo> video = StoryVideo::make(QUrl(*url), this);
            try {
                co_await video->initialise();
            } catch (...) {
                // A player that could not open is freed whether or not the
                // person moved on meanwhile.
                delete video.data();
                throw;
            }
            // A player whose story was left behind never reached m_video, so the next showStory()
            // does not free it and it has to be deleted here. If it already died with the viewer,
            // the pointer is null and the delete does nothing.
            if (stale() || !video) {
                delete video.data();
                co_return;
            }
            m_video = video;
            connect(video, &StoryVideo::frameChanged, this, qOverload<>(&QWidget::update));
            display = videoDisplayMs(video->durationMs());
        } else if (current.type == QLatin1String("image") && url) {
            // Decoded at the width it is shown at, not the camera's.
            const int pixels = int(std::ceil(storyBox().width() * devicePixelRatioF()));
            QImage image = co_await CachedImage::load(*url, pixels);
            if (stale())
                co_return;
            // Thrown so that a picture that cannot be decoded ends in the same message as one that
            // cannot be fetched.
            if (image.isNull())
                throw std::runtime_error("picture did not decode");
            m_image = std::move(image);
        }
    } catch (...) {
        // The failure of a story already left must not put its error over the one now showing.
        if (stale())
            co_return;
        logLine(QStringLiteral("stories"), QStringLiteral("media not loaded"), currentExceptionText());
        m_error = kLoadFailed;
        display = kStillMs;
    }
    if (stale())
        co_return;
    // The duration and m_ready have to be set before syncPlayback(), which returns early without
    // the one and starts the animation with the other.
    m_displayMs = display;
    m_progress->setDuration(int(display));
    m_ready = true;
    layOut();
    refreshControls();
    syncPlayback();
}

// Makes the animation and the video follow paused(). Whoever changes m_held or the reply field's
// focus calls this afterwards; repeated calls change nothing, since each branch looks at the
// animation's state first.
void StoryViewScreen::syncPlayback()
{
    if (!m_ready)
        return;
    if (paused()) {
        if (m_progress->state() == QAbstractAnimation::Running)
            m_progress->pause();
        if (m_video)
            m_video->pause();
    } else {
        // A story that became ready while paused has an animation that never ran, so it must be
        // started; resume() works only on one that was paused.
        if (m_progress->state() == QAbstractAnimation::Paused)
            m_progress->resume();
        else if (m_progress->state() == QAbstractAnimation::Stopped)
            m_progress->start();
        if (m_video)
            m_video->play();
    }
    update();
}

void StoryViewScreen::hold(bool held)
{
    m_held = held;
    syncPlayback();
}

// Goes to the next story of the group, then to the first unseen one of the next group, and closes
// the viewer after the last. In a group of three at index 2, 2 + 1 is not below 3, so the group
// changes.
void StoryViewScreen::next()
{
    if (m_index + 1 < m_groups->at(m_group).stories.size()) {
        ++m_index;
    } else if (m_group + 1 >= m_groups->size()) {
        closeViewer();
        return;
    } else {
        ++m_group;
        m_index = m_groups->at(m_group).firstUnseen();
    }
    start();
}

void StoryViewScreen::previous()
{
    if (m_index > 0) {
        --m_index;
    } else if (m_group > 0) {
        --m_group;
        // Going back enters a group at its last story, while next() enters at the first unseen.
        m_index = int(m_groups->at(m_group).stories.size()) - 1;
    } else {
        // The very first story starts over, without another view report.
        m_progress->stop();
        m_progress->setCurrentTime(0);
        if (m_video)
            m_video->restart();
        // The animation is stopped now, so this starts it from zero unless the story is paused. A
        // load still under way goes on, as m_generation has not changed.
        syncPlayback();
        return;
    }
    start();
}

void StoryViewScreen::closeViewer()
{
    // A load still waiting then drops its result instead of starting playback in a viewer that is
    // closing.
    ++m_generation;
    m_progress->stop();
    Navigator *navigator = Navigator::of(this);
    // Popping takes away the top page, so it is right only when that page is this viewer.
    // Otherwise deleteLater() is used, because the call comes from this widget's own event
    // handlers and signals, which have yet to return.
    if (navigator && navigator->top() == this)
        navigator->pop();
    else
        deleteLater();
}

// Passing no text clears the notice. The accessible description is renewed too, because the notice
// is only painted and has no widget of its own.
void StoryViewScreen::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    describe();
    update();
}

// Prefers the server's own message; any other failure goes to the log and the reader gets the
// general text. The pointer must not be null, so callers ask only after a result that is not ok().
QString StoryViewScreen::failureText(const std::exception_ptr &failure) const
{
    if (const std::optional<QString> message = ServerFailure::messageOf(failure))
        return *message;
    try {
        // Thrown again because currentExceptionText() reads the exception being handled.
        std::rethrow_exception(failure);
    } catch (...) {
        logLine(QStringLiteral("stories"), QStringLiteral("story action failed"), currentExceptionText());
    }
    return kGeneralFailure;
}

QCoro::Task<> StoryViewScreen::sendReply()
{
    const QString text = m_reply->text().trimmed();
    AppScope *scope = AppScope::of(this);
    if (text.isEmpty() || !scope || !scope->api())
        co_return;
    // Read before the wait, after which another story may be showing.
    const bool channel = story().chatId.has_value();
    // What follows uses the viewer without checking that it still exists, and so depends on
    // settleWhileAlive() not resuming once it is gone.
    Settled<void> sent = co_await settleWhileAlive(this, StoryFeed::reply(*scope->api(), story().id, text));
    if (!sent.ok()) {
        // The text stays in the field, so it can be sent again.
        setNotice(failureText(sent.error));
        co_return;
    }
    m_reply->clear();
    // Leaving the field lets eventFilter() resume the story.
    setFocus();
    setNotice(channel ? QStringLiteral("Sent to the channel") : QStringLiteral("Reply sent"));
}

// Sets the reaction, or removes it when the same one is chosen again: with a heart set, another
// heart clears it while a thumb replaces it. The emoji is taken by value because the coroutine
// outlives the click that passed it.
QCoro::Task<> StoryViewScreen::react(QString emoji)
{
    ApiService *api = client();
    if (!api)
        co_return;
    // The record is changed before the server answers; a refusal puts it back.
    Story &current = (*m_groups)[m_group].stories[m_index];
    // The id, the group and the old reaction are copied for use after the wait, when `current` may
    // no longer refer to this story.
    const QString id = current.id;
    const int group = m_group;
    const std::optional<QString> before = current.myReaction;
    const bool removing = before == emoji;
    current.myReaction = removing ? std::nullopt : std::optional(emoji);
    setNotice(std::nullopt);
    if (m_reply->hasFocus())
        setFocus();
    refreshControls();
    emit storyChanged(id);
    const bool channel = current.chatId.has_value();
    Settled<void> done = co_await settleWhileAlive(this, removing ? StoryFeed::removeReaction(*api, id)
                                                                  : StoryFeed::setReaction(*api, id, emoji));
    if (done.ok()) {
        // A new reaction to a person's story is also sent to them as a reply; a removed one, or
        // one to a channel's story, is not.
        if (!removing && !channel && api)
            runDetached(StoryFeed::reply(*api, id, emoji), QStringLiteral("stories"),
                        QStringLiteral("reaction reply"));
        setNotice(removing ? std::nullopt : std::optional(QStringLiteral("Reacted ") + emoji));
        co_return;
    }
    // The story may have moved meanwhile: find it by its id.
    if (group < m_groups->size()) {
        for (Story &story : (*m_groups)[group].stories) {
            if (story.id == id)
                story.myReaction = before;
        }
    }
    refreshControls();
    emit storyChanged(id);
    setNotice(failureText(done.error));
}

ApiService *StoryViewScreen::client()
{
    AppScope *scope = AppScope::of(this);
    return scope ? scope->api() : nullptr;
}

// The hold is not released here: each caller has to end it on every path where the viewer lives
// on.
QDialog *StoryViewScreen::heldDialog(const QString &name, const QString &title)
{
    // A dialog over the story holds it until it closes.
    hold(true);
    auto *dialog = new QDialog(this);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    return dialog;
}

// Asks first, then removes the story on the server, and only after that from the shared list. The
// story stays held throughout. What happens next depends on where the reader is by then: in
// another group, in the same group on another story, or still on the deleted one.
QCoro::Task<> StoryViewScreen::deleteCurrent()
{
    ApiService *api = client();
    if (!api)
        co_return;
    QPointer<StoryViewScreen> self(this);
    QDialog *dialog =
        heldDialog(QStringLiteral("story-delete-dialog"), QStringLiteral("Delete this update?"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Delete this update?"), dialog));
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName("story-delete-cancel");
    buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::AcceptRole)
        ->setObjectName("story-delete-confirm");
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const int answer = co_await SheetDialog::run(dialog);
    // The viewer may have been closed under the dialog.
    if (!self)
        co_return;
    if (answer != QDialog::Accepted) {
        hold(false);
        co_return;
    }
    // The hold stops the clock but not the arrow keys or taps, so the reader can move on while the
    // server answers. The group and id remember which story was meant.
    const int group = m_group;
    const QString id = story().id;
    Settled<void> done = co_await settleWhileAlive(this, StoryFeed::remove(*api, id));
    if (!done.ok()) {
        setNotice(failureText(done.error));
        hold(false);
        co_return;
    }
    QList<Story> &stories = (*m_groups)[group].stories;
    const auto found =
        std::find_if(stories.begin(), stories.end(), [&](const Story &s) { return s.id == id; });
    // Already gone from the list, so there is nothing to take out and the indexes stand.
    if (found == stories.end()) {
        hold(false);
        co_return;
    }
    const int removed = int(found - stories.begin());
    stories.erase(found);
    emit storyChanged(id);
    // The reader is in another group, so the story on screen must not change. An emptied group is
    // dropped, and a later m_group shifts with it: removing group 1 while group 2 shows makes
    // m_group 1, which is still the same group.
    if (m_group != group) {
        if (stories.isEmpty()) {
            m_groups->removeAt(group);
            if (group < m_group)
                --m_group;
        }
        m_held = false;
        syncPlayback();
        co_return;
    }
    // With no story left here there is nothing for story() to answer, so the viewer closes, even
    // if other groups follow.
    if (stories.isEmpty()) {
        closeViewer();
        co_return;
    }
    const bool current = removed == m_index;
    // Keeps the same story on screen: with three stories and index 2 showing, removing index 0
    // makes it 1.
    if (removed < m_index)
        --m_index;
    // When the last story was showing and is removed, the one before it takes its place.
    m_index = std::min(m_index, int(stories.size()) - 1);
    // Set directly, because hold() would set the removed story playing again before start()
    // replaces it.
    m_held = false;
    if (current)
        start();
    else
        syncPlayback();
}

// Opens the sheet at once with a spinner and loads the list beside it, so a slow answer does not
// delay the sheet. The story is held until the sheet closes.
QCoro::Task<> StoryViewScreen::showViewers()
{
    ApiService *api = client();
    if (!api)
        co_return;
    QPointer<StoryViewScreen> self(this);
    QDialog *sheet = heldDialog(QStringLiteral("story-viewers"), QStringLiteral("Viewers"));
    sheet->setMinimumSize(360, 320);
    auto *layout = new QVBoxLayout(sheet);
    auto *handle = new QWidget(sheet);
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colors().divider.name()));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    auto *spinner = new ProgressIndicator(sheet);
    spinner->setObjectName(QStringLiteral("story-viewers-loading"));
    spinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *heading = new QLabel(sheet);
    heading->setObjectName(QStringLiteral("story-viewers-heading"));
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    heading->hide();
    layout->addWidget(heading);
    auto *list = new QListWidget(sheet);
    list->setObjectName(QStringLiteral("story-viewers-list"));
    list->setAccessibleName(QStringLiteral("Viewers"));
    list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list, 1);
    // The list fills in while the sheet is open; closing it early drops the answer.
    const auto fill = [](QPointer<QLabel> heading, QPointer<QListWidget> list, QPointer<QWidget> spinner,
                         QCoro::Task<QList<StoryViewer>> load) -> QCoro::Task<> {
        // All that this coroutine needs comes in as parameters, which live as long as it does;
        // captures would be lost with the lambda when showViewers() ends first.
        QString text;
        QList<StoryViewer> viewers;
        try {
            viewers = co_await std::move(load);
            text = viewers.isEmpty() ? QStringLiteral("No views yet")
                                     : QStringLiteral("Viewed by ") + QString::number(viewers.size());
        } catch (...) {
            text = ServerFailure::messageOf(std::current_exception()).value_or(kGeneralFailure);
        }
        // The three widgets belong to the sheet, so null pointers mean it was closed during the
        // load.
        if (!heading || !list || !spinner)
            co_return;
        spinner->hide();
        heading->setText(text);
        heading->show();
        for (const StoryViewer &viewer : std::as_const(viewers)) {
            const QDateTime at = QDateTime::fromString(viewer.viewedAt, Qt::ISODateWithMs);
            const QString name = UpdatesModel::authorName(viewer.user);
            // A time that does not parse leaves the row with the name alone.
            const std::optional<QString> when = at.isValid() ? std::optional(relativeTime(at)) : std::nullopt;
            auto *item = new QListWidgetItem(list);
            item->setData(Qt::AccessibleTextRole, when ? name + QStringLiteral(", ") + *when : name);
            item->setData(Qt::UserRole, name);
            item->setSizeHint(QSize(0, 52));
            list->setItemWidget(item, viewerRow(viewer, name, when));
        }
    };
    runDetached(fill(heading, list, spinner, StoryFeed::viewers(*api, story().id)), QStringLiteral("stories"),
                QStringLiteral("viewers not loaded"));
    co_await SheetDialog::run(sheet);
    if (self)
        hold(false);
}

// The largest 9 by 16 rectangle that fits, centred. A viewer of 1200 by 800 gives a box of 450 by
// 800 that starts at x 375. Painting, the controls and the tap zones all use it.
QRect StoryViewScreen::storyBox() const
{
    const QSize size = QSize(9, 16).scaled(this->size(), Qt::KeepAspectRatio);
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void StoryViewScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Places the controls inside the story box. It has to run after any change of their visibility,
// since a hidden top button gives its place to the next.
void StoryViewScreen::layOut()
{
    const QRect box = storyBox();
    int right = box.right() - 8;
    for (QToolButton *button : {m_close, m_delete, m_mute}) {
        // isHidden() tells whether the button itself was hidden, while isVisible() would also be
        // false as long as the viewer is not on screen.
        if (button->isHidden())
            continue;
        button->setGeometry(right - 36, box.top() + 26, 36, 36);
        right -= 40;
    }
    const int bottom = box.bottom() - 12;
    m_views->setGeometry(box.left() + 16, bottom - 36, box.width() - 32, 36);
    const int replyRight = box.right() - 16 - 56;
    m_reply->setGeometry(box.left() + 16, bottom - 40, replyRight - box.left() - 16, 40);
    m_send->setGeometry(replyRight + 4, bottom - 40, 52, 40);
    // Shares its corner with the send button; refreshControls() shows only one of the two.
    m_like->setGeometry(replyRight + 8, bottom - 40, 44, 40);
    m_reactions->setGeometry(box.left() + 16, bottom - 96, box.width() - 32, 48);
    // The viewer paints the video's frames itself, under its bands.
    if (m_video && m_video->widget())
        m_video->widget()->hide();
}

// Decides from the owner, the reply field's focus and the video which controls show. One's own
// story has the delete button and the view count, another's has the reply field, with a like
// button that gives way to the reactions and the send button while typing. The layout comes last
// because it depends on what is hidden.
void StoryViewScreen::refreshControls()
{
    const bool own = mine();
    const bool replying = m_reply->hasFocus();
    m_delete->setVisible(own);
    m_mute->setVisible(m_video != nullptr);
    if (m_video) {
        const bool silent = m_video->volume() == 0;
        m_mute->setToolTip(silent ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
        m_mute->setAccessibleName(m_mute->toolTip());
        m_mute->setIcon(
            Icons::icon(silent ? QStringLiteral("speaker-off") : QStringLiteral("speaker"), Qt::white));
    }
    m_views->setVisible(own);
    m_views->setText(QString::number(story().viewCount));
    m_views->setAccessibleName(QStringLiteral("Views: ") + QString::number(story().viewCount));
    m_reply->setVisible(!own);
    m_reactions->setVisible(!own && replying);
    m_send->setVisible(!own && replying);
    m_like->setVisible(!own && !replying);
    const bool liked = story().myReaction == kHeart;
    m_like->setToolTip(liked ? QStringLiteral("Unlike") : QStringLiteral("Like"));
    m_like->setAccessibleName(m_like->toolTip());
    m_like->setIcon(liked ? Icons::icon(QStringLiteral("heart-filled"), kLiked)
                          : Icons::icon(QStringLiteral("heart"), Qt::white));
    describe();
    layOut();
}

void StoryViewScreen::describe()
{
    // What the viewer paints for the eye, in the order it is read there:
    // whose story and when, its text or caption, then a failure or notice.
    const Story &current = story();
    QStringList lines{mine() && !current.chatId ? QStringLiteral("My status")
                                                : UpdatesModel::authorName(current.author)};
    const QDateTime created = QDateTime::fromString(current.createdAt, Qt::ISODateWithMs);
    if (created.isValid())
        lines.append(relativeTime(created));
    if (current.body && !current.body->isEmpty())
        lines.append(*current.body);
    for (const std::optional<QString> &said : {m_error, m_notice})
        if (said)
            lines.append(*said);
    const QString description = lines.join(u'\n');
    // Set only when it differs, so that assistive tools are not told of a change that is none.
    if (description != accessibleDescription())
        setAccessibleDescription(description);
}

bool StoryViewScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_reply && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Typing a reply pauses the story; leaving the field resumes it.
        QTimer::singleShot(0, this, [this] {
            // Both run from the event loop once the focus change is over, as they read hasFocus()
            // and show or hide widgets.
            refreshControls();
            syncPlayback();
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Keys drive the viewer only while the reply field is without the focus.
void StoryViewScreen::keyPressEvent(QKeyEvent *event)
{
    if (m_reply->hasFocus()) {
        // Keys the field did not use arrive here; they are swallowed so that an arrow or Escape
        // typed during a reply neither changes the story nor closes the viewer.
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
        next();
        break;
    case Qt::Key_Left:
        previous();
        break;
    case Qt::Key_Escape:
        closeViewer();
        break;
    case Qt::Key_Space:
        // A toggle, unlike the long press, which holds only until the button is released.
        hold(!m_held);
        break;
    case Qt::Key_Down:
    case Qt::Key_Up:
        // A long text story's body scrolls by the keyboard too.
        scrollText(event->key() == Qt::Key_Down ? 48 : -48);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void StoryViewScreen::mousePressEvent(QMouseEvent *event)
{
    if (m_reply->hasFocus())
        setFocus();
    m_pressPos = event->position().toPoint();
    m_pressHeld = false;
    // A new press starts a new track, so an earlier drag does not count in its speed.
    m_track = {DragSample{event->timestamp(), m_pressPos.y()}};
    m_longPress->start();
}

void StoryViewScreen::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A press that travels is a drag, not a hold.
    if ((pos - m_pressPos).manhattanLength() > kDragSlop)
        m_longPress->stop();
    m_track.append({event->timestamp(), pos.y()});
    // Drops samples older than the window. The sample just added has age 0, so the track is never
    // emptied.
    while (m_track.size() > 1 && event->timestamp() - m_track.first().at > kSpeedWindowMs)
        m_track.removeFirst();
}

double StoryViewScreen::releaseSpeed(quint64 at, int y) const
{
    // Downward speed over the drag's last moments; a pointer that stopped
    // before letting go has none.
    for (const DragSample &sample : m_track) {
        if (at - sample.at > kSpeedWindowMs)
            continue;
        // The first sample inside the window is the oldest, so the speed covers as much of it as
        // possible: from y 300 to 340 in 80 ms is 500 pixels a second, enough to close. At least
        // one millisecond is assumed, to avoid dividing by zero.
        return (y - sample.y) / (std::max<quint64>(1, at - sample.at) / 1000.0);
    }
    return 0;
}

// Sorts a release into one of four: the end of a hold, a quick downward drag that closes, any
// other drag, which does nothing, and a tap. The order matters, since a hold may also have moved
// and must not close the viewer or change the story.
void StoryViewScreen::mouseReleaseEvent(QMouseEvent *event)
{
    m_longPress->stop();
    if (m_pressHeld) {
        m_pressHeld = false;
        hold(false);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int down = pos.y() - m_pressPos.y();
    if (down > kDragSlop && releaseSpeed(event->timestamp(), pos.y()) > kCloseSpeed) {
        closeViewer();
        return;
    }
    // A drag that does not close is no tap either.
    if ((pos - m_pressPos).manhattanLength() > kDragSlop)
        return;
    const QRect box = storyBox();
    // Taps on the black margins do nothing.
    if (!box.contains(pos))
        return;
    // The left third goes back and the rest forward: in a box 450 wide, the first 150 pixels.
    if (pos.x() - box.left() < box.width() / 3.0)
        previous();
    else
        next();
}

void StoryViewScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect box = storyBox();
    p.setClipRect(box);
    p.setRenderHint(QPainter::Antialiasing);
    // The content comes first, so that the bands darken it and their texts stay readable over it.
    paintContent(p, box);
    paintTop(p, box);
    paintBottom(p, box);
}

void StoryViewScreen::paintContent(QPainter &p, const QRect &box)
{
    const Story &current = story();
    // Text needs no media, so it is drawn without waiting for m_ready.
    if (current.type == QLatin1String("text")) {
        paintText(p, box);
        return;
    }
    if (m_error) {
        p.setPen(whiteAt(0.7));
        p.setFont(AppTheme::font(15));
        p.drawText(box.adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap, *m_error);
        return;
    }
    if (!m_ready) {
        RowPaint::spinner(&p, QRectF(box.center() - QPointF(16, 16), QSizeF(32, 32)), Qt::white);
        return;
    }
    // The video at its own aspect ratio, or the picture, whole and centred.
    const QImage picture = m_video ? m_video->frame() : m_image;
    // A video that has just opened may have no frame yet; the box stays black until frameChanged()
    // brings a repaint.
    if (!picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize size = picture.size().scaled(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(box.center() - QPoint(size.width() / 2, size.height() / 2), size), picture);
    }
}

// Lays the body out anew at each paint, and records in m_textOverflow how far it can scroll.
// scrollText() and wheelEvent() read that value, so their range is that of the last paint.
void StoryViewScreen::paintText(QPainter &p, const QRect &box)
{
    const Story &current = story();
    p.fillRect(box, StoryBackgrounds::gradient(current.background, box));
    const QString body = current.body.value_or(QString());
    // Counted in UTF-16 units, so many emoji count as two or more. A body of 59 units gets size
    // 30, one of 60 gets 24 and one of 200 gets 18.
    const qsizetype units = body.size();
    const QRect area = box.adjusted(28, 96, -28, -96);
    const auto document = StoryText::layout(body,
                                            AppTheme::font(units < 60    ? 30
                                                           : units < 200 ? 24
                                                                         : 18,
                                                           QFont::DemiBold),
                                            area.width());
    // A body that fits stands centred; a longer one scrolls through the
    // whole story area, starting at its top.
    const qreal height = document->size().height();
    m_textOverflow = std::max<qreal>(0, height - area.height());
    // Limited again here, as a larger window may have shortened the overflow since the last
    // scroll.
    m_textScroll = std::clamp<qreal>(m_textScroll, 0, m_textOverflow);
    // In an area 608 high, a body of 200 starts 204 below the area's top; one of 700 overflows by
    // 92 and starts at the top, less what is scrolled.
    const qreal top =
        m_textOverflow > 0 ? area.top() - m_textScroll : area.top() + (area.height() - height) / 2;
    p.save();
    p.setClipRect(box);
    p.translate(area.left(), top);
    QAbstractTextDocumentLayout::PaintContext context;
    // The document draws with the palette's text colour, not with the painter's pen.
    context.palette.setColor(QPalette::Text, Qt::white);
    document->documentLayout()->draw(&p, context);
    p.restore();
}

void StoryViewScreen::scrollText(qreal by)
{
    const qreal to = std::clamp<qreal>(m_textScroll + by, 0, m_textOverflow);
    // One is added to both sides because qFuzzyCompare() does not work against zero. At either end
    // nothing moves, and no repaint is asked for.
    if (qFuzzyCompare(to + 1, m_textScroll + 1))
        return;
    m_textScroll = to;
    update();
}

void StoryViewScreen::wheelEvent(QWheelEvent *event)
{
    // Only a text too long for its area takes the wheel; otherwise the event is left to the base
    // class.
    if (story().type != QLatin1String("text") || m_textOverflow <= 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // Exact pixels are used where the device gives them. Else a notch of 120 makes 48 pixels, the
    // step of an arrow key. The sign turns because a negative delta means scrolling down.
    scrollText(pixels.isNull() ? -event->angleDelta().y() / 120.0 * 48 : -pixels.y());
    event->accept();
}

void StoryViewScreen::paintTop(QPainter &p, const QRect &box)
{
    QLinearGradient band(box.topLeft(), QPoint(box.left(), box.top() + kTopBand));
    band.setColorAt(0, QColor(0, 0, 0, 153));
    band.setColorAt(1, Qt::transparent);
    p.fillRect(QRect(box.topLeft(), QSize(box.width(), kTopBand)), band);
    // One bar per story of the group.
    const QList<Story> &stories = m_groups->at(m_group).stories;
    // A box 450 wide with four stories gives slots of 110.5, each with a bar of 106.5 and a gap of
    // 4.
    const double slot = double(box.width() - 8) / stories.size();
    for (int i = 0; i < stories.size(); ++i) {
        const QRectF bar(box.left() + 4 + i * slot + 2, box.top() + 8, slot - 4, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(whiteAt(0.3));
        p.drawRoundedRect(bar, 1.25, 1.25);
        // Earlier stories are full and later ones empty; only the current bar follows the
        // animation, which repaints the viewer at each step.
        const double filled = i < m_index ? 1.0 : i > m_index ? 0.0 : m_progress->currentValue().toDouble();
        if (filled > 0) {
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * filled, bar.height())), 1.25, 1.25);
        }
    }
    const Story &current = story();
    const QRectF avatar(box.left() + 12, box.top() + 26, 36, 36);
    StoryAvatarPaint::paint(&p, avatar, UpdatesModel::avatarOf(current.author), UpdatesModel::Ring::None);
    const QString name =
        mine() && !current.chatId ? QStringLiteral("My status") : UpdatesModel::authorName(current.author);
    const int textLeft = int(avatar.right()) + 10;
    int textRight = box.right() - 8;
    // Counts 40 pixels for each shown button, the same step as in layOut(), so the name ends
    // before the buttons.
    for (QToolButton *button : {m_close, m_delete, m_mute})
        textRight -= button->isHidden() ? 0 : 40;
    const QFont nameFont = AppTheme::font(15, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(Qt::white);
    p.drawText(QRect(textLeft, box.top() + 24, textRight - textLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textRight - textLeft));
    const QDateTime created = QDateTime::fromString(current.createdAt, Qt::ISODateWithMs);
    if (created.isValid()) {
        p.setFont(AppTheme::font(12));
        p.setPen(whiteAt(0.7));
        p.drawText(QRect(textLeft, box.top() + 44, textRight - textLeft, 18),
                   Qt::AlignLeft | Qt::AlignVCenter, relativeTime(created));
    }
}

void StoryViewScreen::paintBottom(QPainter &p, const QRect &box)
{
    const QRect area(box.left(), box.bottom() - kBottomBand, box.width(), kBottomBand);
    QLinearGradient band(area.topLeft(), area.bottomLeft());
    band.setColorAt(0, Qt::transparent);
    band.setColorAt(1, QColor(0, 0, 0, 153));
    p.fillRect(area, band);
    const Story &current = story();
    // The texts stack upwards from the highest control. On one's own story the reply field is
    // hidden, but layOut() places it all the same, so its top still serves.
    int bottom = (m_reactions->isVisible() ? m_reactions->geometry().top() : m_reply->geometry().top()) - 6;
    if (m_notice) {
        p.setFont(AppTheme::font(12));
        p.setPen(whiteAt(0.7));
        p.drawText(QRect(box.left() + 16, bottom - 18, box.width() - 32, 18), Qt::AlignCenter, *m_notice);
        // Moves the caption above the notice, so the two do not overlap.
        bottom -= 22;
    }
    // A text story's body is its content and already painted by paintText(), so it is not repeated
    // as a caption.
    const bool media = current.type != QLatin1String("text");
    if (media && current.body && !current.body->isEmpty()) {
        p.setFont(AppTheme::font(15));
        p.setPen(Qt::white);
        p.drawText(QRect(box.left() + 16, bottom - 44, box.width() - 32, 44),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, *current.body);
    }
}

// Answers a copy of the first story with that id, which stays valid when the groups change, or
// nothing when none has it.
std::optional<Story> StoryViewScreen::find(const QList<StoryGroup> &groups, const QString &storyId)
{
    for (const StoryGroup &group : groups) {
        for (const Story &story : group.stories) {
            if (story.id == storyId)
                return story;
        }
    }
    return std::nullopt;
}

// Prefers the root navigator to the one around `context`. Without a navigator or groups, with a
// start out of range or with an empty group there, it answers null and makes no viewer. The other
// groups should hold stories too, as next() and previous() step into them without a check.
QWidget *openStoryViewer(QWidget *context, SharedStoryGroups groups, int start)
{
    Navigator *navigator = Navigator::root() ? Navigator::root() : Navigator::of(context);
    if (!navigator || !groups || start < 0 || start >= groups->size() || groups->at(start).stories.isEmpty())
        return nullptr;
    auto *viewer = new StoryViewScreen(std::move(groups), start);
    navigator->push(viewer);
    return viewer;
}
