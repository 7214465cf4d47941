/*
 * Plays one video, from a local file or an address, in a player that fills the widget, with a
 * spinner and a menu button handed to that player. The constructor turns the inputs into player
 * options; menuItems() decides what the menu offers, and a choice passes through runMenu() to the
 * coroutine menu(). The widget does not close itself: it emits closeRequested, for its own actions
 * and for the player's request, and leaves the rest to whoever listens.
 */
#include "features/viewers/FullScreenVideo.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/media/MediaSaveFlow.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "features/viewers/KestranoPlayer.h"
#include "features/viewers/ViewerGlyphs.h"
#include "features/viewers/ViewerSpinner.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "services/media/StreamCache.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace FullScreenVideoParts {
// One hook shared by all viewers, empty until setOpenExternally() fills it.
FullScreenVideo::OpenExternally &openExternally()
{
    static FullScreenVideo::OpenExternally open;
    return open;
}

bool sniffsAsVideo(const QString &path)
{
    // MatchContent reads the bytes and ignores the name, so a program renamed to clip.mp4 does not
    // pass as a video.
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent).name().startsWith(u"video/");
}
} // namespace FullScreenVideoParts

void FullScreenVideo::setOpenExternally(OpenExternally open)
{
    // Viewers already open are affected too, because openOutside() reads the hook when it runs. An
    // empty function brings back the desktop's own opening.
    FullScreenVideoParts::openExternally() = std::move(open);
}

// inputs is moved from in the first initialiser, so everything after it reads m_inputs. Members
// are initialised in declaration order, so m_inputs has to be declared before m_fileInUse.
FullScreenVideo::FullScreenVideo(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)),
      m_fileInUse(FilesInUse::hold(m_inputs.file.value_or(QString())))
{
    // An explicit key wins over the media id; without a key, media with id 42 gives
    // viewer-video-42.
    setObjectName(m_inputs.key     ? *m_inputs.key
                  : m_inputs.media ? QStringLiteral("viewer-video-") + m_inputs.media->id
                                   : QStringLiteral("viewer-video"));
    // Qt skips clearing the background before painting, which relies on the player covering the
    // whole widget, as resizeEvent() arranges.
    setAttribute(Qt::WA_OpaquePaintEvent);

    KestranoPlayer::Options options;
    options.source = makeSource();
    options.embedded = m_inputs.embedded;
    options.resumeKey = m_inputs.resumeKey;
    // Encrypted media keeps no position, neither here nor on the server.
    if (m_inputs.media && !m_inputs.media->encrypted) {
        // For unencrypted media the key made from its id replaces the one the caller passed.
        options.resumeKey = VideoPositions::mediaResumeKey(m_inputs.media->id);
        options.mediaId = m_inputs.media->id;
    }
    // A message's video has no title line; a video handed over from outside
    // shows its file name.
    options.title = m_inputs.title;
    // Only a file that is a video by its content is offered to another
    // application: a program sent as a video is never one click from running.
    if (m_inputs.openOutside && m_inputs.file && FullScreenVideoParts::sniffsAsVideo(*m_inputs.file))
        options.openOutside = [this] { return openOutside(); };

    m_menuButton = new QToolButton;
    m_menuButton->setObjectName(QStringLiteral("video-menu"));
    m_menuButton->setIcon(ViewerGlyphs::icon(ViewerGlyphs::Glyph::Dots, Qt::white));
    m_menuButton->setToolTip(tr("More"));
    m_menuButton->setAccessibleName(tr("More"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    // Visibility is settled here and again when a save starts or ends, while the entries
    // themselves are built afresh on each click.
    m_menuButton->setVisible(!menuItems().isEmpty());
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        QMenu chooser(this);
        // The action carries the untranslated value as its data, so runMenu() does not depend on
        // the label's language. A dismissed menu returns null and nothing runs.
        for (const auto &[value, label] : menuItems())
            chooser.addAction(Icons::icon(menuIcon(value), colors().text), label)->setData(value);
        if (QAction *chosen = chooser.exec(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))))
            runMenu(chosen->data().toString());
    });
    m_spinner = new ViewerSpinner(24);
    m_spinner->hide();
    options.actions = {m_spinner, m_menuButton};

    // The options are moved into the player, so they must be complete by now.
    m_player = new KestranoPlayer(std::move(options), this);
    connect(m_player, &KestranoPlayer::closeRequested, this, &FullScreenVideo::closeRequested);
}

void FullScreenVideo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the player, so it gets its size here.
    m_player->setGeometry(rect());
}

// A file takes precedence over the address. The refresh function stays empty for a local stream
// and when there is no media to look up.
VideoSource FullScreenVideo::makeSource() const
{
    if (m_inputs.file)
        return VideoSource::file(*m_inputs.file);
    VideoSource::Refresh refresh;
    // A stream of the local cache renews its own addresses; a server address
    // is signed anew through the media index.
    if (m_inputs.media && !StreamCache::isLocal(m_inputs.url)) {
        // The address may need renewing after this widget is gone, so the function holds a guarded
        // pointer and its own copy of the media. Without the widget or a store it yields no
        // address.
        QPointer<const QWidget> self(this);
        const Media media = *m_inputs.media;
        refresh = [self, media]() -> QCoro::Task<std::optional<QString>> {
            AppScope *scope = self ? AppScope::of(const_cast<QWidget *>(self.data())) : nullptr;
            if (!scope || !scope->store())
                co_return std::nullopt;
            co_return co_await scope->store()->mediaIndex().freshUrl(media);
        };
    }
    return VideoSource::network(m_inputs.url, refresh);
}

QList<QPair<QString, QString>> FullScreenVideo::menuItems() const
{
    QList<QPair<QString, QString>> items;
    const bool withMessage = m_inputs.message && m_inputs.actions;
    // An unset canDelete hook counts as not deletable.
    const bool deletable =
        withMessage && m_inputs.actions->canDelete && m_inputs.actions->canDelete(*m_inputs.message);
    // Locked content returns early, so that showing, saving and sharing are never listed for it;
    // Delete is the one entry that can remain.
    if (m_inputs.actions && m_inputs.actions->contentLocked) {
        if (deletable)
            items.append({QStringLiteral("delete"), tr("Delete")});
        return items;
    }
    AppScope *scope = AppScope::of(const_cast<FullScreenVideo *>(this));
    // Offered only when the index knows an exported path for this media. Unlocked media with an
    // address, a deletable message and no exported path gives Save As, Share, Delete.
    if (m_inputs.media && scope && scope->store() &&
        scope->store()->mediaIndex().exportedPath(m_inputs.media->id))
        items.append({QStringLiteral("show-in-folder"), tr("Show in folder")});
    if (m_inputs.media && m_inputs.media->url)
        items.append({QStringLiteral("save"), tr("Save As…")});
    if (withMessage)
        items.append({QStringLiteral("share"), tr("Share")});
    if (deletable)
        items.append({QStringLiteral("delete"), tr("Delete")});
    return items;
}

// The keys must match the values used in menuItems() and menu(); an unknown value gives an empty
// name.
QString FullScreenVideo::menuIcon(const QString &value)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("show-in-folder"), QStringLiteral("folder-open")},
        {QStringLiteral("save"), QStringLiteral("download")},
        {QStringLiteral("share"), QStringLiteral("share")},
        {QStringLiteral("delete"), QStringLiteral("delete")}};
    return icons.value(value);
}

void FullScreenVideo::runMenu(const QString &value)
{
    // A click handler cannot await, so the coroutine runs detached. It is wrapped in whileAlive
    // because menu() touches members after its awaits.
    runDetached(whileAlive(this, menu(value)), QStringLiteral("video"), QStringLiteral("menu"));
}

void FullScreenVideo::setSaving(bool saving)
{
    m_saving = saving;
    m_spinner->setVisible(saving);
    // The button is hidden during a save, so the menu cannot start a second one. The entries are
    // checked again afterwards, as they may have changed.
    m_menuButton->setVisible(!saving && !menuItems().isEmpty());
}

// value is taken by copy because the caller's string may be gone once the coroutine suspends.
QCoro::Task<> FullScreenVideo::menu(QString value)
{
    if (m_player)
        m_player->pause();
    AppScope *scope = AppScope::of(this);
    if (value == QLatin1String("show-in-folder")) {
        // The path is looked up again, since it may have changed after the menu was built; with no
        // path nothing happens.
        if (m_inputs.media && scope && scope->store())
            if (std::optional<QString> path = scope->store()->mediaIndex().exportedPath(m_inputs.media->id))
                MediaSaving::showInFinder(*path);
    } else if (value == QLatin1String("save") && m_inputs.media) {
        setSaving(true);
        co_await whileAlive(this, MediaSaveFlow::saveMediaToDevice(this, *m_inputs.media,
                                                                   MediaSaving::SaveTarget::Gallery,
                                                                   std::nullopt, true));
        setSaving(false);
    } else if (value == QLatin1String("share") && m_inputs.message && m_inputs.actions) {
        // The message and the forward hook are copied before closeRequested, because a listener
        // may destroy this widget and m_inputs with it. Nothing after the emit may touch a member.
        const Message message = *m_inputs.message;
        const auto forward = m_inputs.actions->forward;
        emit closeRequested();
        if (forward)
            forward(message);
    } else if (value == QLatin1String("delete") && m_inputs.message && m_inputs.actions &&
               m_inputs.actions->confirmDelete) {
        // The viewer asks to close only on a true answer; otherwise it stays open, with the player
        // paused.
        if (co_await whileAlive(this, m_inputs.actions->confirmDelete(*m_inputs.message)))
            emit closeRequested();
    }
}

// Returns the text to show in the player's place, whether the user declined, the file opened or
// nothing could open it.
QCoro::Task<QString> FullScreenVideo::openOutside()
{
    const QString path = m_inputs.file.value_or(QString());
    // A missing or empty media file name falls back to the last part of the path, so /tmp/clip.mp4
    // is asked about as clip.mp4.
    const QString name = m_inputs.media && !m_inputs.media->fileName.value_or(QString()).isEmpty()
                             ? *m_inputs.media->fileName
                             : QFileInfo(path).fileName();
    // The same question as every other way a received file opens.
    if (!co_await whileAlive(this, DocumentOpening::confirmRunnable(this, path, name)))
        co_return tr("Couldn't play this video here.");
    bool opened = false;
    // A hook that is set replaces the desktop service entirely: if it returns false, the service
    // is not tried.
    if (FullScreenVideoParts::openExternally())
        opened = FullScreenVideoParts::openExternally()(path);
    else
        opened = QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    co_return opened ? tr("Couldn't play this video here, so it opened in another app.")
                     : tr("No app on this device can play this video.");
}
