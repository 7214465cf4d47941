/*
 * Builds the storage page from the current settings and the last measured figures, and runs the
 * coroutines that measure and clear kept media. Every change of state follows one path: a member
 * or setting is altered, then rebuild makes the whole column again from it. An empty m_cacheBytes
 * or m_byChat means a figure is still being counted, which the rows show as busy, while zero or an
 * empty map is a real result. Clearing and purging therefore end in measure, which fills both
 * members and rebuilds. Coroutines can outlive the screen, so awaits go through whileAlive or are
 * followed by a QPointer check before members are touched.
 */
#include "features/settings/StorageSettingsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/settings/NetworkDownloadScreen.h"
#include "features/settings/PowerSavingScreen.h"
#include "features/settings/ProxyScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "services/chats/ChatsStore.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveUploadQueue.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "services/settings/AutoDownloadLabels.h"
#include "services/settings/DeviceStorage.h"
#include "services/settings/ProxySettings.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/SettingsService.h"
#include "services/stories/StoryUploads.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// Log area shared by the measuring log line and the detached tasks started here.
const QString kStorageArea = QStringLiteral("storage");

// The key is what the settings store and the sheet returns; the label is only for display.
struct KeepChoice {
    const char *key;
    const char *label;
    std::chrono::seconds age; // zero: kept for ever
};

// A week is 7 × 86400 = 604800 seconds and a month is counted as 30 days, 2592000 seconds.
// "Forever" has to stay at index 2, because keepChoice falls back to that position.
constexpr KeepChoice kKeepChoices[] = {{"week", "1 week", std::chrono::seconds(604800)},
                                       {"month", "1 month", std::chrono::seconds(2592000)},
                                       {"forever", "Forever", std::chrono::seconds(0)}};

// An unknown or empty key reads as "Forever", the choice that removes nothing. The returned
// reference points into the static table, so it stays valid after the key is gone.
const KeepChoice &keepChoice(const QString &key)
{
    for (const KeepChoice &choice : kKeepChoices)
        if (key == QLatin1String(choice.key))
            return choice;
    return kKeepChoices[2];
}

// Any mode other than "auto" and "on", an empty one included, reads as "Off".
QString powerLabel(const QString &mode)
{
    if (mode == QLatin1String("auto"))
        return QStringLiteral("When the battery is low");
    if (mode == QLatin1String("on"))
        return QStringLiteral("Always on");
    return QStringLiteral("Off");
}

// Shows host and port only for a proxy that is both stored and enabled: a host "relay" with port
// 1080 reads "relay:1080". A stored but disabled proxy reads "Off", like none at all.
QString proxyValue()
{
    const std::optional<ProxyConfig> proxy = ProxySettings::current();
    if (!proxy || !proxy->enabled())
        return QStringLiteral("Off");
    return proxy->host() + QLatin1Char(':') + QString::number(proxy->port());
}

// Gives a row its object name and a spoken name that includes the value, so a screen reader says
// "Proxy, Off" and not just "Proxy". Rows without a value use the title alone, which avoids a
// trailing comma.
SettingsRow *namedRow(const QString &name, const SettingsRow::Options &options)
{
    auto *row = new SettingsRow(options);
    row->setObjectName(name);
    row->setAccessibleName(options.value.isEmpty() ? options.title
                                                   : options.title + QStringLiteral(", ") + options.value);
    return row;
}

// Missing and empty paths are skipped. The set holds paths in the form sparedKey gives them, so a
// raw path must not be inserted beside these.
void addSpared(QSet<QString> &spared, const std::optional<QString> &path)
{
    if (path && !path->isEmpty())
        spared.insert(DeviceStorage::sparedKey(*path));
}

} // namespace

StorageSettingsScreen::StorageSettingsScreen(QWidget *parent)
    : HomePage(QStringLiteral("Data and Storage"), parent)
{
    setObjectName(QStringLiteral("storage-settings-screen"));
    // Handlers that only write a setting, such as the traffic reset, do not rebuild themselves;
    // this subscription is what refreshes their rows.
    if (AppSettings *settings = device())
        ScreenConfig::onChanged(settings, this, [this] { rebuild(); });
    // The page is built before anything is measured, so it appears at once with busy rows. The
    // measure started next replaces them with figures.
    rebuild();
    runDetached(measure(), kStorageArea, QStringLiteral("measure failed"));
}

// Null when the screen has no scope around it. The const_cast is there only because the scope is
// looked up from a non-const widget.
AppSettings *StorageSettingsScreen::device() const
{
    AppScope *scope = AppScope::of(const_cast<StorageSettingsScreen *>(this));
    return scope ? scope->settings() : nullptr;
}

// A new DeviceStorage is made for each call around the settings of the moment, which may be null.
DeviceStorage StorageSettingsScreen::storage() const
{
    return DeviceStorage(device());
}

// Null without a scope or without a store in it. Callers keep the result in a QPointer, since the
// index can go away while they wait.
MediaIndex *StorageSettingsScreen::mediaIndex() const
{
    AppScope *scope = AppScope::of(const_cast<StorageSettingsScreen *>(this));
    return scope && scope->store() ? &scope->store()->mediaIndex() : nullptr;
}

// The first show skips the rebuild because the constructor has just built the column; later ones
// need it.
void StorageSettingsScreen::showEvent(QShowEvent *event)
{
    HomePage::showEvent(event);
    // Back from the proxy or power saving screen: their rows show what was
    // set there.
    if (m_shownOnce)
        rebuild();
    m_shownOnce = true;
}

// ---- measuring and clearing ------------------------------------------------------

QCoro::Task<> StorageSettingsScreen::measure()
{
    // Tested again before each use, because every await below gives the index a chance to be
    // destroyed.
    QPointer<MediaIndex> index = mediaIndex();
    try {
        // The cache figure is the sum of two sources: the temporary folder and the index's own
        // copies. Without an index only the temporary folder counts, and the chat list ends up
        // empty.
        qint64 total = co_await whileAlive(this, DeviceStorage::measureTemporary());
        if (index)
            total += co_await whileAlive(this, index->ownBytes());
        // Collected in a local first, so the total and the chat figures are published together and
        // a failure halfway cannot leave a new total beside old chat rows.
        QHash<QString, qint64> byChat;
        if (index)
            byChat = co_await whileAlive(this, index->bytesByChat());
        m_cacheBytes = total;
        m_byChat = std::move(byChat);
    } catch (const OwnerGone &) {
        // The screen is gone at this point, so the coroutine must leave before the members and the
        // rebuild below are reached.
        throw;
    } catch (const std::exception &failure) {
        // Measuring never fails towards the person: the figures read as empty.
        logLine(kStorageArea, QStringLiteral("measure failed"), QString::fromUtf8(failure.what()));
        // Zero and an empty map are set, not empty optionals: those mean "still counting" and
        // would leave the rows busy with no measure running.
        m_cacheBytes = 0;
        m_byChat = QHash<QString, qint64>();
    }
    // Comes before the signal so that listeners find the new figures already on the page.
    rebuild();
    emit measured();
}

// Gathers the files of three queues: outgoing chat media, stories and drive uploads. A queue that
// does not exist adds nothing, and without a scope the set is empty.
QSet<QString> StorageSettingsScreen::sparedPaths() const
{
    QSet<QString> spared;
    AppScope *scope = AppScope::of(const_cast<StorageSettingsScreen *>(this));
    if (!scope)
        return spared;
    if (ChatsStore *store = scope->store()) {
        for (const OutgoingMedia &item : store->outgoingMedia()) {
            // Both files matter: the picked original and the prepared copy can each be present,
            // and addSpared drops whichever is missing.
            addSpared(spared, item.file);
            addSpared(spared, item.uploadState.preparedFile);
        }
    }
    if (StoryUploads *stories = scope->storyUploads()) {
        // Failed stories stay in the queue for a retry, so every one counts.
        for (const StoryUploads::Item &story : stories->items())
            addSpared(spared, story->file);
    }
    if (DriveService *drive = scope->driveIfMade()) {
        for (const std::shared_ptr<DriveUpload> &upload : drive->uploads()->items()) {
            // Only finished and cancelled uploads give up their files. Every other status keeps
            // both the source and the prepared copy out of the clearing.
            if (upload->status == UploadStatus::Done || upload->status == UploadStatus::Cancelled)
                continue;
            addSpared(spared, upload->file);
            addSpared(spared, upload->state->preparedFile);
        }
    }
    return spared;
}

QCoro::Task<> StorageSettingsScreen::clear()
{
    // Clearing runs once at a time; a second call while the first is waiting ends here without
    // effect. The flag is set before the first await, so no call can slip in between.
    if (m_clearing)
        co_return;
    m_clearing = true;
    // Shows the flag at once: the cache row and the chat rows are disabled while files are being
    // removed.
    rebuild();
    // These pointers are taken before the first await, since afterwards the screen, the index or
    // the scope may no longer exist and "this" may not be used to find them.
    QPointer<StorageSettingsScreen> self(this);
    QPointer<MediaIndex> index = mediaIndex();
    QPointer<AppScope> scope = AppScope::of(this);
    // The files go even when the screen is closed meanwhile; only what shows
    // the result needs the screen.
    std::exception_ptr failure;
    try {
        // The spared set is computed here, before the coroutine first suspends. This await is
        // deliberately not tied to the screen's life, unlike those in measure.
        co_await DeviceStorage::clearTemporary(sparedPaths());
        if (index)
            co_await index->clearOwnCopies();
    } catch (...) {
        // Kept for later because a catch block cannot contain co_await, and the remaining steps,
        // the new measure above all, have to run after a failure too.
        failure = std::current_exception();
    }
    // From here on members are used, so a destroyed screen must stop now. A stored failure is
    // still passed on, so that the task's owner hears of it.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (scope && scope->downloads())
        co_await whileAlive(this, scope->downloads()->clear());
    // Dropped before measuring, because measure ends with the rebuild that reads this flag.
    // Dropped afterwards, the rows would stay disabled until something else rebuilt the page.
    m_clearing = false;
    co_await measure();
    // Rethrown last, when the page already shows what is really left on the device.
    if (failure)
        std::rethrow_exception(failure);
}

// The strings are taken by value on purpose: the coroutine's frame then owns them, whereas
// references could dangle once the dialog is awaited and the row that started it is rebuilt.
QCoro::Task<> StorageSettingsScreen::clearChat(QString chatId, QString title, qint64 bytes)
{
    const std::optional<QString> answer = co_await whileAlive(
        this,
        choiceDialog(this, QStringLiteral("Clear ") + title + QLatin1Char('?'),
                     MediaTypes::formatBytes(bytes) +
                         QStringLiteral(" of photos, videos and files will be removed from this device. "
                                        "They stay in the chat and download again when opened."),
                     {{QStringLiteral("clear-chat-media"), QStringLiteral("Clear"), true}},
                     QStringLiteral("clear-chat-dialog")));
    // A dismissed dialog gives an empty optional, which also differs from the key, so only the
    // confirming button gets past this line.
    if (answer != QStringLiteral("clear-chat-media"))
        co_return;
    QPointer<MediaIndex> index = mediaIndex();
    // Emptying the total turns the cache row busy and takes away its tap, so a full clear cannot
    // be started from it meanwhile. The chat rows keep their old figures until the measure ends.
    m_cacheBytes.reset();
    rebuild();
    if (index)
        co_await whileAlive(this, index->clearChat(chatId));
    co_await measure();
}

// Asks for a new keeping time, stores it and applies it straight away: switching to "1 week"
// purges with an age of 604800 seconds and then measures again.
QCoro::Task<> StorageSettingsScreen::chooseKeepMedia()
{
    const QString current = storage().keepMedia();
    QList<SheetDialog::Row> rows;
    for (const KeepChoice &choice : kKeepChoices) {
        const QString key = QString::fromLatin1(choice.key);
        // The row's key is the table key, so the sheet's answer can be stored and passed to
        // keepChoice as it is.
        rows.append({.key = key,
                     .label = QString::fromLatin1(choice.label),
                     .objectName = QStringLiteral("keep-media-") + key,
                     .checked = current == key,
                     .radio = true});
    }
    const std::optional<QString> chosen =
        co_await whileAlive(this, SheetDialog::ask(this, QStringLiteral("Keep media on this device"), rows,
                                                   QStringLiteral("keep-media-sheet")));
    if (!chosen)
        co_return;
    // Saved before the purge, so the choice stands even when there is no index or the purge fails.
    storage().setKeepMedia(*chosen);
    const std::chrono::seconds age = keepChoice(*chosen).age;
    QPointer<MediaIndex> index = mediaIndex();
    // "Forever" has a zero age, which is a marker and not a cut-off, so it must not reach the
    // purge. Nothing was removed in that case, and the figures need no new measure.
    if (age.count() == 0 || !index)
        co_return;
    m_cacheBytes.reset();
    rebuild();
    co_await whileAlive(this, index->purgeOlderThan(age));
    co_await measure();
}

// Nothing is awaited here; the co_return makes it a coroutine, so it can be started through
// runDetached like the other actions.
QCoro::Task<> StorageSettingsScreen::resetAutoDownload()
{
    storage().resetAutoDownloadRules();
    showSnackBar(this, QStringLiteral("Auto-download is back to the defaults."), 4000);
    co_return;
}

// ---- the list --------------------------------------------------------------------

void StorageSettingsScreen::rebuild()
{
    // Every row is made anew on each call, so no pointer to a row may be kept across it and
    // anything that must last belongs in a member or a setting. Sections appear in the order they
    // are added, and the closing stretch keeps them at the top.
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    column->addWidget(usageSection());
    column->addWidget(keepSection());
    column->addWidget(chatSection());
    column->addWidget(downloadSection());
    column->addWidget(networkSection());
    column->addWidget(powerSection());
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
}

QWidget *StorageSettingsScreen::usageSection()
{
    // The row has three states: unmeasured is busy and without a tap, zero bytes is disabled, and
    // anything above zero can be tapped unless a clear is running.
    const bool canClear = m_cacheBytes && *m_cacheBytes > 0 && !m_clearing;
    SettingsRow *cache =
        namedRow(QStringLiteral("storage-cache"),
                 {.title = QStringLiteral("Cache"),
                  .subtitle = QStringLiteral("Downloaded photos, videos and files kept on this device"),
                  .value = m_cacheBytes ? MediaTypes::formatBytes(*m_cacheBytes) : QString(),
                  .busy = !m_cacheBytes,
                  .onTap = canClear ? std::function<void()>([this] {
                      runDetached(clear(), kStorageArea, QStringLiteral("clearing the cache failed"));
                  })
                                    : std::function<void()>(),
                  .chevron = false});
    // An unmeasured row stays enabled although it has no tap, so that it looks busy and not
    // switched off.
    cache->setEnabled(canClear || !m_cacheBytes);

    const DeviceStorage settings = storage();
    const qint64 down = settings.bytesDownloaded();
    const qint64 up = settings.bytesUploaded();
    // With both counters at zero there is nothing to reset, so the row loses its "Reset" value and
    // its tap together.
    const bool counted = down != 0 || up != 0;
    SettingsRow *traffic =
        namedRow(QStringLiteral("storage-data-used"),
                 {.title = QStringLiteral("Data used"),
                  .subtitle = MediaTypes::formatBytes(down) + QStringLiteral(" down · ") +
                              MediaTypes::formatBytes(up) + QStringLiteral(" up"),
                  .value = counted ? QStringLiteral("Reset") : QString(),
                  .onTap = counted ? std::function<void()>([this] { storage().resetTraffic(); })
                                   : std::function<void()>(),
                  .chevron = false});

    return new SettingsSection(
        {.title = QStringLiteral("Disk and network usage"),
         .footer = QStringLiteral(
             "Data used counts media downloaded and sent on this device, and is never sent anywhere. "
             "Clearing "
             "the cache removes local copies only — nothing is deleted from your chats, and photos you sent "
             "stay in your gallery. Cleared media downloads again when opened.")},
        {cache, traffic});
}

QWidget *StorageSettingsScreen::keepSection()
{
    // The label comes through keepChoice, so an unknown stored key shows as "Forever".
    const KeepChoice &current = keepChoice(storage().keepMedia());
    SettingsRow *keep = namedRow(
        QStringLiteral("storage-keep-media"),
        {.title = QStringLiteral("Keep media"), .value = QString::fromLatin1(current.label), .onTap = [this] {
             runDetached(chooseKeepMedia(), kStorageArea, QStringLiteral("keep media sheet failed"));
         }});
    return new SettingsSection(
        {.title = QStringLiteral("Keep media"),
         .footer = QStringLiteral("Photos, videos and files not opened for this long are removed from this "
                                  "device. They stay in your chats and download again when opened.")},
        {keep});
}

// An empty id stands for media kept without a chat. A chat the store does not know still gets a
// row, under the plain title "Chat", so its media can be cleared.
QString StorageSettingsScreen::chatTitle(const QString &chatId) const
{
    if (chatId.isEmpty())
        return QStringLiteral("Other media");
    AppScope *scope = AppScope::of(const_cast<StorageSettingsScreen *>(this));
    const std::optional<Chat> chat =
        scope && scope->store() ? scope->store()->chatById(chatId) : std::nullopt;
    return chat ? chat->title() : QStringLiteral("Chat");
}

QList<QWidget *> StorageSettingsScreen::chatRows()
{
    // No map yet means counting; a map without any positive size means nothing is kept. The two
    // must not be merged, or the page would claim to be empty while it is still measuring.
    if (!m_byChat)
        return {namedRow(QStringLiteral("storage-chats-counting"),
                         {.title = QStringLiteral("Counting…"), .busy = true, .chevron = false})};
    // Copied to a list because QHash has no fixed order to show. Chats with zero bytes are left
    // out.
    QList<std::pair<QString, qint64>> entries;
    for (auto it = m_byChat->cbegin(); it != m_byChat->cend(); ++it)
        if (it.value() > 0)
            entries.append({it.key(), it.value()});
    if (entries.isEmpty())
        return {namedRow(QStringLiteral("storage-chats-none"),
                         {.title = QStringLiteral("No media kept on this device"), .chevron = false})};
    // Largest first; equal sizes by chat id, so the order stays put between measures.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        // For example, b with 5 bytes, a with 9 and c with 5 come out as a, b, c.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QList<QWidget *> rows;
    for (const auto &entry : std::as_const(entries)) {
        const QString chatId = entry.first;
        const qint64 bytes = entry.second;
        const QString title = chatTitle(chatId);
        // The handler captures copies, since the entry list is gone when the row is tapped. The
        // size it passes to the dialog is the one shown on the row.
        SettingsRow *row = namedRow(
            QStringLiteral("storage-chat-") + chatId,
            {.title = title, .value = MediaTypes::formatBytes(bytes), .onTap = [this, chatId, title, bytes] {
                 if (!m_clearing)
                     runDetached(clearChat(chatId, title, bytes), kStorageArea,
                                 QStringLiteral("clearing a chat's media failed"));
             }});
        row->setEnabled(!m_clearing);
        rows.append(row);
    }
    return rows;
}

QWidget *StorageSettingsScreen::chatSection()
{
    auto *section =
        new SettingsSection({.title = QStringLiteral("Storage by chat"),
                             .footer = QStringLiteral("Tap a chat to remove its media from this device.")},
                            chatRows());
    section->setObjectName(QStringLiteral("storage-by-chat"));
    return section;
}

QWidget *StorageSettingsScreen::downloadSection()
{
    const DeviceStorage settings = storage();
    const QString current = settings.currentNetwork();
    QList<QWidget *> rows;
    // One row per known network; its key names the row, selects the summary and is compared with
    // the current network to mark the one in use.
    for (const AutoDownloadLabels::Entry &network : AutoDownloadLabels::networks()) {
        rows.append(namedRow(QStringLiteral("storage-network-") + network.key,
                             {.title = network.label,
                              .subtitle = settings.summary(network.key),
                              .value = network.key == current ? QStringLiteral("In use") : QString(),
                              .onTap = [this, network] {
                                  // The navigator is looked up when tapped, not when built;
                                  // without one the tap does nothing.
                                  if (Navigator *navigator = Navigator::of(this))
                                      navigator->push(new NetworkDownloadScreen(network.key, network.label));
                              }}));
    }
    const bool customised = settings.autoDownloadCustomised();
    rows.append(
        namedRow(QStringLiteral("storage-reset-auto-download"),
                 {.title = QStringLiteral("Reset auto-download settings"),
                  .subtitle = customised ? QStringLiteral("Photos everywhere, video and files on Wi-Fi")
                                         : QStringLiteral("Already on the defaults"),
                  .onTap = customised ? std::function<void()>([this] {
                      runDetached(resetAutoDownload(), kStorageArea, QStringLiteral("reset failed"));
                  })
                                      : std::function<void()>(),
                  .chevron = false}));
    // Relies on the reset row being the last one appended, so new rows must not be added between
    // the two statements.
    rows.last()->setEnabled(customised);
    return new SettingsSection(
        {.title = QStringLiteral("Automatic media download"),
         .footer =
             QStringLiteral("What loads by itself, per connection. Anything switched off still arrives — "
                            "it waits for a tap. You are on ") +
             AutoDownloadLabels::labelOf(AutoDownloadLabels::networks(), current) + QStringLiteral(" now.")},
        rows);
}

QWidget *StorageSettingsScreen::networkSection()
{
    return new SettingsSection(
        {.title = QStringLiteral("Network")},
        {namedRow(QStringLiteral("storage-proxy"), {.title = QStringLiteral("Proxy"),
                                                    .subtitle = QStringLiteral("SOCKS5 or HTTP"),
                                                    .value = proxyValue(),
                                                    .onTap = [this] {
                                                        if (Navigator *navigator = Navigator::of(this))
                                                            navigator->push(new ProxyScreen());
                                                    }})});
}

// Shows the stored mode in words through powerLabel; the tap only opens the screen where it is
// chosen.
QWidget *StorageSettingsScreen::powerSection()
{
    return new SettingsSection(
        {.title = QStringLiteral("Power")},
        {namedRow(QStringLiteral("storage-power-saving"),
                  {.title = QStringLiteral("Power saving"),
                   .subtitle = QStringLiteral("No screen animations, and media never loads by itself"),
                   .value = powerLabel(storage().powerSavingMode()),
                   .onTap = [this] {
                       if (Navigator *navigator = Navigator::of(this))
                           navigator->push(new PowerSavingScreen());
                   }})});
}
