/*
 * Draws at most one desktop notification per chat over D-Bus and routes clicks, replies and
 * closings back to the app. show prepares the picture and hands a Request to send, which lets one
 * Notify call per chat run at a time and queues just the newest follow-up. m_chats holds the state
 * of each chat and m_chatOfId leads from a server id back to its chat, so the two must change
 * together. init should run before the first show, so that the server's abilities are known when
 * the actions are chosen.
 */
#include "services/alerts/DesktopNotifier.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/channel/MethodChannel.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecurePrivateFolder.h"
#include "services/alerts/AlertRules.h"
#include "services/media/CachedImage.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace DesktopNotifierBus {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
const QString kArea = u"desktop notifications"_s;
constexpr std::chrono::milliseconds kAvatarLimit{3000};
constexpr int kCallTimeoutMs = 5000;
// The largest side of the round picture a notification is given.
constexpr int kRoundSide = 256;

// Being a QPointer, it turns null when the host deletes the channel, and askHost then does
// nothing.
QPointer<MethodChannel> &windowChannel()
{
    static QPointer<MethodChannel> channel;
    return channel;
}

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// The bytes of an address, or none after the time limit; the fetch itself
// may finish later and is then dropped.
class TimedFetch : public QObject {
    Q_OBJECT
public:
    // No value means the fetch still runs; an empty array means it ended without a picture.
    std::optional<QByteArray> bytes;
signals:
    void done();
};

// The arguments are taken by value because the coroutine can outlive its caller. Once the waiting
// side has deleted its TimedFetch, into is null and late bytes are dropped.
QCoro::Task<> fetchInto(QString url, QPointer<TimedFetch> into)
{
    QByteArray bytes;
    try {
        bytes = co_await CachedImage::bytes(url);
    } catch (...) {
        logLine(kArea, u"avatar fetch failed"_s, currentExceptionText());
    }
    if (into) {
        // Also set after a failure, so the waiting side wakes at once instead of sitting out the
        // time limit.
        into->bytes = std::move(bytes);
        emit into->done();
    }
}

} // namespace DesktopNotifierBus

using namespace DesktopNotifierBus;

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
    // The slots are found by their text signatures, so renaming one or changing its parameters
    // breaks the link without a compile error. The signals may also carry ids of other programs'
    // notifications, so each slot first looks the id up in m_chatOfId.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, u"NotificationReplied"_s, this, SLOT(onReplied(uint, QString)));
    bus.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this, SLOT(onClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setWindowChannel(MethodChannel *window)
{
    windowChannel() = window;
}

QCoro::Task<> DesktopNotifier::init(OpenHandler open)
{
    if (m_initialised)
        co_return;
    // Only a call that finds no run pending may set the handler; this lets show pass an empty one
    // without wiping the real one.
    if (!m_initialising.pending())
        m_open = std::move(open);
    QPointer<DesktopNotifier> self(this);
    co_await m_initialising.run([self]() -> QCoro::Task<> {
        if (self)
            co_await self->readCapabilities();
    });
    if (self)
        m_initialised = true;
}

QCoro::Task<> DesktopNotifier::readCapabilities()
{
    QPointer<DesktopNotifier> self(this);
    // Only asks a server that runs: starting one is left to the first
    // notification, so an app that never shows one never starts a server.
    QDBusMessage ask = call(u"GetCapabilities"_s);
    ask.setAutoStartService(false);
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, kCallTimeoutMs), this);
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    watcher->deleteLater();
    if (!self)
        co_return;
    const QDBusPendingReply<QStringList> reply = *watcher;
    // After an error m_capabilitiesKnown stays false, and the first Notify that succeeds asks
    // again.
    if (reply.isError()) {
        logLine(kArea, u"setup failed"_s, reply.error().message());
        co_return;
    }
    m_capabilities = reply.value();
    m_capabilitiesKnown = true;
}

int DesktopNotifier::idFor(const QString &chatId)
{
    // The fixed seed 0 keeps Qt's per-process random seed out of the number. The mask clears all
    // but the low 31 bits, so 0xFFFFFFFF becomes 0x7FFFFFFF. Two chats can still share a number.
    return static_cast<int>(qHash(chatId, 0) & 0x7FFFFFFF);
}

QCoro::Task<> DesktopNotifier::show(std::optional<QString> avatarUrl, QString body, PushTarget target,
                                    QString title)
{
    QPointer<DesktopNotifier> self(this);
    // Waits for the server's answer already under way, so that the reply action is not left out of
    // an early notification.
    if (m_initialising.pending())
        co_await init({});
    std::optional<QString> image;
    if (avatarUrl && !avatarUrl->isEmpty())
        image = co_await avatarFile(*avatarUrl);
    // Fetching the picture can take seconds, and the notifier may be gone by now.
    if (!self)
        co_return;
    // The chat's picture shows as a circle; a picture that cannot be cut
    // still shows square rather than not at all.
    if (image)
        image = roundCopy(*image).value_or(*image);
    send(target.chatId,
         Request{title, body, NotificationPayload::encodeMessage(target), image.value_or(QString()), true});
    co_await flash();
}

DesktopNotifier::Request DesktopNotifier::lockedForm(const QString &payload)
{
    // The payload is kept so that a click still finds the chat. With message false, send does not
    // convert the request again and conceal passes over it.
    return Request{AlertRules::concealedTitle(), QString(), payload, QString(), false};
}

void DesktopNotifier::conceal()
{
    // Collected first, because send changes m_chats and must not do so under a running iterator.
    QHash<QString, QString> showing; // chat → payload
    for (auto it = m_chats.cbegin(); it != m_chats.cend(); ++it) {
        // A queued request is newer than the one being drawn, so its payload wins. Chats waiting
        // to be closed are left out, since send would cancel the close.
        if (it->message && !it->closeWanted)
            showing.insert(it.key(), it->next ? it->next->payload : it->payload);
    }
    for (auto it = showing.cbegin(); it != showing.cend(); ++it)
        send(it.key(), lockedForm(it.value()));
}

void DesktopNotifier::send(const QString &chatId, Request request)
{
    // A message whose fetch of a picture outlasted the auto-lock time is
    // hidden too.
    if (request.message && locked())
        request = lockedForm(request.payload);
    Shown &shown = m_chats[chatId];
    // A new message overrides a close that was waiting for the running call.
    shown.closeWanted = false;
    shown.message = request.message;
    // One call per chat at a time: a newer message waits for the id of the
    // notification it replaces.
    if (shown.inFlight) {
        // Overwrites what was queued: if B and then C arrive while A is being drawn, C follows A
        // and B is never shown.
        shown.next = std::move(request);
        return;
    }
    shown.inFlight = true;
    shown.payload = request.payload;
    // The list alternates between an action's key and its label.
    QStringList actions{u"default"_s, u"Open"_s};
    if (canReply() && !locked())
        actions << u"inline-reply"_s << u"Reply"_s;
    QVariantMap hints{{u"category"_s, u"im.received"_s}, {u"desktop-entry"_s, u"kestrano"_s}};
    if (!request.image.isEmpty())
        hints.insert(u"image-path"_s, QUrl::fromLocalFile(request.image).toString());
    // Servers that read markup in the body must not take the user's text for it.
    const QString body =
        m_capabilities.contains(u"body-markup"_s) ? request.body.toHtmlEscaped() : request.body;
    QDBusMessage notify = call(u"Notify"_s);
    // An id of 0 asks for a new notification, any other replaces the one with that id; -1 leaves
    // the display time to the server.
    notify << u"Kestrano"_s << shown.id << QString() << request.title << body << actions << hints << -1;
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, chatId](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // Looked up again by chat id, because the reference from send may no longer be valid once
        // the hash has changed.
        Shown &shown = m_chats[chatId];
        shown.inFlight = false;
        // On failure the earlier id stays, and the steps below still run, so a queued request or a
        // wanted close is not stuck.
        if (reply.isError()) {
            logLine(kArea, u"show failed"_s, reply.error().message());
        } else {
            // The old id goes before the new one is entered; if the server reuses the same id, the
            // entry is simply put back.
            m_chatOfId.remove(shown.id);
            shown.id = reply.value();
            m_chatOfId.insert(shown.id, chatId);
            // The local variable hides the signal of the same name, hence this->.
            emit this->shown(chatId, shown.id);
            // A server started by this notification is asked what it offers now.
            if (!m_capabilitiesKnown)
                runDetached(readCapabilities(), kArea, u"setup failed"_s);
        }
        // Works only after inFlight is false again; otherwise close would just set the flag once
        // more.
        if (shown.closeWanted) {
            close(chatId);
        } else if (std::optional<Request> next = std::exchange(shown.next, std::nullopt)) {
            send(chatId, std::move(*next));
        }
    });
}

QCoro::Task<> DesktopNotifier::clear(QString chatId)
{
    close(chatId);
    co_return;
}

void DesktopNotifier::close(const QString &chatId)
{
    auto it = m_chats.find(chatId);
    if (it == m_chats.end())
        return;
    // The id of the notification being drawn is not known yet, so the reply handler in send does
    // the closing. The queued request is dropped, as the chat has been read.
    if (it->inFlight) {
        it->closeWanted = true;
        it->next.reset();
        return;
    }
    const uint id = it->id;
    // Both entries go before the server is asked, so the closing signal that follows finds no chat
    // and is ignored.
    m_chatOfId.remove(id);
    m_chats.erase(it);
    // No notification was ever drawn for this chat, so there is nothing to close.
    if (id == 0)
        return;
    QDBusMessage message = call(u"CloseNotification"_s);
    message << id;
    QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs);
}

QCoro::Task<> DesktopNotifier::flash()
{
    askHost(u"flash"_s);
    co_return;
}

void DesktopNotifier::askHost(const QString &method)
{
    QPointer<MethodChannel> channel = windowChannel();
    if (!channel)
        return;
    // A host that fails or lacks the method changes nothing here.
    runDetached(
        [](QPointer<MethodChannel> channel, QString method) -> QCoro::Task<> {
            try {
                if (channel)
                    co_await channel->invoke(method);
            } catch (...) {
            }
        }(channel, method),
        kArea, method);
}

std::optional<PushTarget> DesktopNotifier::targetOf(uint id) const
{
    const auto chat = m_chatOfId.constFind(id);
    if (chat == m_chatOfId.cend())
        return std::nullopt;
    return NotificationPayload::decodeMessage(m_chats.value(*chat).payload);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &key)
{
    // The typed text of a reply arrives through onReplied, so its action key must not open the
    // chat or bring the window forward.
    if (!m_chatOfId.contains(id) || key == u"inline-reply")
        return;
    askHost(u"focus"_s);
    const std::optional<PushTarget> target = targetOf(id);
    if (target && m_open)
        m_open(*target);
}

void DesktopNotifier::onReplied(uint id, const QString &text)
{
    const std::optional<PushTarget> target = targetOf(id);
    if (!target || !m_action)
        return;
    // The payload is copied now, because the chat's entry may be replaced or removed while the
    // reply is being sent.
    runDetached(answer(u"reply"_s, *target, text, m_chats.value(target->chatId).payload), kArea,
                u"reply failed"_s);
}

// The reply counts as done only when the action says so; a failed one comes
// back as a notification that keeps the typed text.
QCoro::Task<> DesktopNotifier::answer(QString action, PushTarget target, std::optional<QString> input,
                                      QString payload)
{
    QPointer<DesktopNotifier> self(this);
    const bool done = co_await m_action(action, target, input);
    if (done || !self)
        co_return;
    send(target.chatId, Request{u"Reply not sent"_s, input.value_or(QString()), payload, QString()});
}

void DesktopNotifier::onClosed(uint id, uint)
{
    const auto chat = m_chatOfId.constFind(id);
    if (chat == m_chatOfId.cend())
        return;
    // Copied before the erase, which destroys the string the iterator points to.
    const QString chatId = *chat;
    m_chatOfId.erase(chat);
    // The entry stays if it already belongs to a newer id or if a Notify call is running, whose
    // reply handler still needs the queued request and the close flag.
    if (m_chats.value(chatId).id == id && !m_chats.value(chatId).inFlight)
        m_chats.remove(chatId);
}

std::optional<QString> DesktopNotifier::roundCopy(const QString &avatar)
{
    // Replaces the extension: "a.jpg" leads to "a.round.png" in the same folder.
    const QString path = avatar.left(avatar.lastIndexOf(u'.')) + u".round.png"_s;
    if (QFileInfo::exists(path))
        return path;
    const QImage source(avatar);
    if (source.isNull())
        return std::nullopt;
    // The middle square of the picture, at most the size a notification shows.
    const int whole = std::min(source.width(), source.height());
    // A 600 by 400 picture gives whole 400 and side 256: the square starting at x 100, y 0 is cut
    // out and scaled down. A 300 by 200 one gives 200 for both and is never enlarged.
    const int side = std::min(whole, kRoundSide);
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    {
        QPainter painter(&round);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        painter.setClipPath(circle);
        painter.drawImage(QRect(0, 0, side, side), source.copy((source.width() - whole) / 2,
                                                               (source.height() - whole) / 2, whole, whole));
    }
    QSaveFile file(path);
    // Without a commit QSaveFile discards what was written, so a failure leaves no half-made copy
    // for the exists test above to find.
    if (!file.open(QIODevice::WriteOnly) || !round.save(&file, "PNG") || !file.commit()) {
        logLine(kArea, u"round avatar not stored"_s, file.errorString());
        return std::nullopt;
    }
    return QFileInfo(path).absoluteFilePath();
}

QString DesktopNotifier::avatarFolder()
{
    return EncryptedStore::plainDirectoryFor() + u"/avatars"_s;
}

QCoro::Task<std::optional<QString>> DesktopNotifier::avatarFile(QString url)
{
    const QString folder = avatarFolder();
    const QString base = folder + u'/' + CachedImage::keyFor(url);
    // The name comes from the address alone, so both extensions that the code below can write must
    // be tried.
    for (const QString &extension : {u".jpg"_s, u".png"_s}) {
        if (QFileInfo::exists(base + extension))
            co_return QFileInfo(base + extension).absoluteFilePath();
    }
    auto *fetch = new TimedFetch;
    QPointer<TimedFetch> guard(fetch);
    runDetached(fetchInto(url, guard), kArea, u"avatar fetch failed"_s);
    // The fetch may have ended before this point; its signal would then be missed and the wait
    // would last the full limit.
    if (!fetch->bytes)
        co_await qCoro(fetch, &TimedFetch::done, kAvatarLimit);
    // After a timeout this is empty. Deleting the object then clears the guard, and bytes that
    // come later go nowhere.
    const std::optional<QByteArray> bytes = std::exchange(fetch->bytes, std::nullopt);
    fetch->deleteLater();
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    // JPEG data starts with FF D8; anything else is stored as .png, whatever its real format.
    const bool jpeg = bytes->size() >= 3 && quint8(bytes->at(0)) == 0xFF && quint8(bytes->at(1)) == 0xD8;
    const QString path = base + (jpeg ? u".jpg"_s : u".png"_s);
    try {
        // Made from the outermost folder inwards, each one before the folder it contains.
        SecurePrivateFolder::ensure(QFileInfo(EncryptedStore::plainDirectoryFor()).absolutePath());
        SecurePrivateFolder::ensure(EncryptedStore::plainDirectoryFor());
        SecurePrivateFolder::ensure(folder);
    } catch (...) {
        logLine(kArea, u"no avatar folder"_s, currentExceptionText());
        co_return std::nullopt;
    }
    // Written under a temporary name and renamed, so a cut write is never
    // taken for a stored picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        logLine(kArea, u"avatar not stored"_s, file.errorString());
        co_return std::nullopt;
    }
    co_return QFileInfo(path).absoluteFilePath();
}

#include "DesktopNotifier.moc"
