/*
 * Keeps the device settings in memory for synchronous reads and mirrors the stored ones into the
 * preferences. A setter updates the field, emits changed() and then writes the key; load() goes
 * the other way and puts defaults in place of missing or unknown values. The network and battery
 * watchers feed applyNetworkKinds() and applyBatteryLevel(), which settle the auto-download rules
 * in force and the effective power-saving flag. load() does not start the watchers:
 * watchConnectivity() and watchBattery() are separate calls, and dispose() detaches both.
 */
#include "core/config/AppSettings.h"

#include "core/Async.h"
#include "core/config/BatteryLevel.h"
#include "core/config/Preferences.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace {

// Load and reset walk the 2 × 3 pairs of these networks and kinds, so a new one must be added here
// for its keys to be read back or erased.
const QStringList kNetworks = {QStringLiteral("wifi"), QStringLiteral("mobile")};
const QStringList kKinds = {QStringLiteral("photos"), QStringLiteral("video"), QStringLiteral("files")};
const QStringList kDensities = {QStringLiteral("comfortable"), QStringLiteral("compact")};
const QStringList kSwipeActions = {QStringLiteral("archive"), QStringLiteral("pin"),    QStringLiteral("mute"),
                                   QStringLiteral("read"),    QStringLiteral("folder"), QStringLiteral("none")};
const QStringList kKeepMedia = {QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("forever")};
const QStringList kPowerSavingModes = {QStringLiteral("off"), QStringLiteral("auto"), QStringLiteral("on")};
const QList<int> kThresholds = {5, 10, 20, 30, 50};

constexpr double kMinCornerRadius = 0.0;
constexpr double kMaxCornerRadius = 20.0;
constexpr double kDefaultCornerRadius = 18.0;

// The rule for video on wifi is stored as "settings_auto_download_wifi.video", its cap as
// "settings_auto_download_max_wifi.video".
const QString kRulePrefix = QStringLiteral("settings_auto_download_");
const QString kCapPrefix = QStringLiteral("settings_auto_download_max_");
const QString kPowerSavingModeKey = QStringLiteral("settings_power_saving_mode");
const QString kPowerSavingLegacyKey = QStringLiteral("settings_power_saving");
const QString kThresholdKey = QStringLiteral("settings_power_saving_threshold");
const QString kCornerRadiusKey = QStringLiteral("settings_message_corner_radius");
const QString kCornersLegacyKey = QStringLiteral("settings_message_corners");
const QString kDownloadedKey = QStringLiteral("settings_bytes_downloaded");
const QString kUploadedKey = QStringLiteral("settings_bytes_uploaded");

// Used by the setter and by load() alike: 25 becomes 20 and -3 becomes 0.
double clampRadius(double radius)
{
    return std::clamp(radius, kMinCornerRadius, kMaxCornerRadius);
}

// Turns the word under the legacy key into a radius: "soft" gives 10, "square" 4, and anything
// else, a missing value included, 18.
double legacyCornerRadius(const std::optional<QString> &corners)
{
    if (corners == QStringLiteral("soft"))
        return 10.0;
    if (corners == QStringLiteral("square"))
        return 4.0;
    return kDefaultCornerRadius;
}

// An unlisted value is replaced in memory only; the stored text stays as it is.
QString oneOf(const std::optional<QString> &stored, const QStringList &values, const QString &fallback)
{
    return stored && values.contains(*stored) ? *stored : fallback;
}

// An empty optional is unequal to any string, so a missing value ends as System, like unknown
// text. The words must match those of themeModeText().
AppSettings::ThemeMode themeModeFrom(const std::optional<QString> &text)
{
    if (text == QStringLiteral("light"))
        return AppSettings::ThemeMode::Light;
    if (text == QStringLiteral("dark"))
        return AppSettings::ThemeMode::Dark;
    return AppSettings::ThemeMode::System;
}

} // namespace

// A reader passed without a parent is adopted and deleted with this object; one that has a parent
// stays with it, and the QPointer turns null if it dies first. The timer is only set up here and
// starts in watchBattery().
AppSettings::AppSettings(QObject *parent, BatteryLevel *battery)
    : QObject(parent)
    , m_prefs(Preferences::open())
    , m_battery(battery ? battery : new BatteryLevel(this))
{
    if (battery && !battery->parent())
        battery->setParent(this);
    m_batteryTimer.setInterval(kBatteryPollSeconds * 1000);
    connect(&m_batteryTimer, &QTimer::timeout, this,
            [this] { runDetached(pollBattery(), QStringLiteral("settings"), QStringLiteral("battery poll failed")); });
}

// Watching stops while the members that dispose() touches still exist; sync() then writes out what
// QSettings still holds in memory.
AppSettings::~AppSettings()
{
    dispose();
    m_prefs->sync();
}

QString AppSettings::themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

// ---- writes -------------------------------------------------------------

void AppSettings::store(const QString &key, const QVariant &value)
{
    // QSettings writes the file on its own shortly after; the value in memory
    // stays whatever happens to the file.
    m_prefs->setValue(key, value);
}

void AppSettings::forget(const QString &key)
{
    m_prefs->remove(key);
}

// The shared path of the boolean setters. field refers to the member itself, so listeners of
// changed() already read the new value; the signal goes out even when the value is the same. key
// must equal the one load() reads.
void AppSettings::setBool(bool &field, bool value, const char *key)
{
    field = value;
    emit changed();
    store(QString::fromLatin1(key), value);
}

void AppSettings::setThemeMode(ThemeMode mode)
{
    m_themeMode = mode;
    emit changed();
    store(QStringLiteral("settings_theme_mode"), themeModeText(mode));
}

void AppSettings::setTextScale(double scale)
{
    m_textScale = scale;
    emit changed();
    store(QStringLiteral("settings_text_scale"), scale);
}

void AppSettings::setPushEnabled(bool on) { setBool(m_pushEnabled, on, "settings_push_enabled"); }
void AppSettings::setReduceAnimations(bool on) { setBool(m_reduceAnimations, on, "settings_reduce_animations"); }
void AppSettings::setInAppSounds(bool on) { setBool(m_inAppSounds, on, "settings_in_app_sounds"); }
void AppSettings::setInAppVibrate(bool on) { setBool(m_inAppVibrate, on, "settings_in_app_vibrate"); }
void AppSettings::setInAppPreview(bool on) { setBool(m_inAppPreview, on, "settings_in_app_preview"); }
void AppSettings::setPauseMusicForMedia(bool on) { setBool(m_pauseMusicForMedia, on, "settings_pause_music_for_media"); }
void AppSettings::setTapToShowNextMedia(bool on) { setBool(m_tapToShowNextMedia, on, "settings_tap_to_show_next_media"); }
void AppSettings::setVideoInBackground(bool on) { setBool(m_videoInBackground, on, "settings_video_background_play"); }
void AppSettings::setAutoplayGifs(bool on) { setBool(m_autoplayGifs, on, "settings_autoplay_gifs"); }
void AppSettings::setAutoplayVideos(bool on) { setBool(m_autoplayVideos, on, "settings_autoplay_videos"); }
void AppSettings::setBadgeCount(bool on) { setBool(m_badgeCount, on, "settings_badge_count"); }
void AppSettings::setSendWithEnter(bool on) { setBool(m_sendWithEnter, on, "settings_send_with_enter"); }
void AppSettings::setInAppBrowser(bool on) { setBool(m_inAppBrowser, on, "settings_in_app_browser"); }

void AppSettings::setMessageCornerRadius(double radius)
{
    m_messageCornerRadius = clampRadius(radius);
    emit changed();
    store(kCornerRadiusKey, m_messageCornerRadius);
}

void AppSettings::setChatListDensity(const QString &density)
{
    if (!kDensities.contains(density))
        return;
    m_chatListDensity = density;
    emit changed();
    store(QStringLiteral("settings_chat_list_density"), density);
}

void AppSettings::setChatListSwipeAction(const QString &action)
{
    if (!kSwipeActions.contains(action))
        return;
    m_chatListSwipeAction = action;
    emit changed();
    store(QStringLiteral("settings_chat_list_swipe"), action);
}

void AppSettings::setKeepMedia(const QString &keep)
{
    if (!kKeepMedia.contains(keep))
        return;
    m_keepMedia = keep;
    emit changed();
    store(QStringLiteral("settings_keep_media"), keep);
}

// The effective flag is recomputed before changed() goes out, so listeners see mode and flag in
// step.
void AppSettings::setPowerSavingMode(const QString &mode)
{
    if (!kPowerSavingModes.contains(mode))
        return;
    m_powerSavingMode = mode;
    recomputePowerSaving();
    emit changed();
    store(kPowerSavingModeKey, mode);
    storePowerSaving();
}

void AppSettings::setPowerSavingThreshold(int percent)
{
    if (!kThresholds.contains(percent))
        return;
    m_powerSavingThreshold = percent;
    recomputePowerSaving();
    emit changed();
    store(kThresholdKey, percent);
    storePowerSaving();
}

void AppSettings::storePowerSaving()
{
    // Older versions read only the effective on/off state.
    store(kPowerSavingLegacyKey, m_powerSaving);
}

// Derives the flag and returns whether it flipped, which applyBatteryLevel() uses to decide on a
// signal. In auto mode the limit is inclusive: with threshold 20, level 20 turns it on and 21
// turns it off. An unknown level counts as 100, above every allowed threshold, and so leaves it
// off.
bool AppSettings::recomputePowerSaving()
{
    bool on = false;
    if (m_powerSavingMode == QLatin1String("on"))
        on = true;
    else if (m_powerSavingMode == QLatin1String("auto"))
        on = m_batteryLevel.value_or(100) <= m_powerSavingThreshold;
    const bool flipped = on != m_powerSaving;
    m_powerSaving = on;
    return flipped;
}

// ---- auto-download ------------------------------------------------------

QString AppSettings::autoDownloadKey(const QString &network, const QString &kind)
{
    // autoDownloadCustomised() splits the key at this dot, so neither part may contain one.
    return network + QLatin1Char('.') + kind;
}

bool AppSettings::defaultAutoDownloadRule(const QString &network, const QString &kind)
{
    return kind == QLatin1String("photos") || network == QLatin1String("wifi");
}

// Caps in bytes: video 15 MiB on wifi (15 × 1024 × 1024 = 15728640) and 10 MiB on mobile, files 3
// MiB and 1 MiB. Empty means no limit, as for photos.
std::optional<qint64> AppSettings::defaultAutoDownloadCap(const QString &network, const QString &kind)
{
    const bool wifi = network == QLatin1String("wifi");
    const bool mobile = network == QLatin1String("mobile");
    if (kind == QLatin1String("video") && (wifi || mobile))
        return wifi ? 15728640 : 10485760;
    if (kind == QLatin1String("files") && (wifi || mobile))
        return wifi ? 3145728 : 1048576;
    return std::nullopt;
}

bool AppSettings::autoDownloadRule(const QString &network, const QString &kind) const
{
    return m_rules.value(autoDownloadKey(network, kind), defaultAutoDownloadRule(network, kind));
}

// A stored cap wins. An absent entry means the default cap, not an unlimited one.
std::optional<qint64> AppSettings::autoDownloadCap(const QString &network, const QString &kind) const
{
    const auto found = m_caps.constFind(autoDownloadKey(network, kind));
    if (found != m_caps.constEnd())
        return *found;
    return defaultAutoDownloadCap(network, kind);
}

void AppSettings::setAutoDownloadRule(const QString &network, const QString &kind, bool on)
{
    const QString key = autoDownloadKey(network, kind);
    m_rules.insert(key, on);
    emit changed();
    store(kRulePrefix + key, on);
}

void AppSettings::setAutoDownloadCap(const QString &network, const QString &kind, qint64 bytes)
{
    const QString key = autoDownloadKey(network, kind);
    m_caps.insert(key, bytes);
    emit changed();
    store(kCapPrefix + key, bytes);
}

// Clearing the maps brings the defaults back at once; the keys are removed too, or the next load()
// would restore the old choices.
void AppSettings::resetAutoDownloadRules()
{
    m_rules.clear();
    m_caps.clear();
    emit changed();
    for (const QString &network : kNetworks) {
        for (const QString &kind : kKinds) {
            forget(kRulePrefix + autoDownloadKey(network, kind));
            forget(kCapPrefix + autoDownloadKey(network, kind));
        }
    }
}

// Compares values instead of testing for entries, so a rule set back to its default by hand does
// not count as customised. Photos have no default cap, so any cap stored for them does count.
bool AppSettings::autoDownloadCustomised() const
{
    for (auto it = m_caps.constBegin(); it != m_caps.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('.'));
        if (std::optional<qint64>(it.value()) != defaultAutoDownloadCap(parts.value(0), parts.value(1)))
            return true;
    }
    for (auto it = m_rules.constBegin(); it != m_rules.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('.'));
        if (it.value() != defaultAutoDownloadRule(parts.value(0), parts.value(1)))
            return true;
    }
    return false;
}

// Decides for the current network: power saving blocks all but photos, then the rule must be on,
// then the size is held against the cap. An unknown size or an absent cap passes.
bool AppSettings::autoDownloadNow(const QString &kind, std::optional<qint64> bytes) const
{
    if (m_powerSaving && kind != QLatin1String("photos"))
        return false;
    if (!autoDownloadRule(m_networkType, kind))
        return false;
    const std::optional<qint64> cap = autoDownloadCap(m_networkType, kind);
    // The cap is inclusive: with the wifi default for video, 15728640 bytes pass and 15728641 do
    // not.
    return !(cap && bytes && *bytes > *cap);
}

// A video above the download cap does not autoplay either, since the last word is with
// autoDownloadNow().
bool AppSettings::autoplayVideoNow(std::optional<qint64> bytes) const
{
    if (!m_autoplayVideos || m_powerSaving)
        return false;
    return autoDownloadNow(QStringLiteral("video"), bytes);
}

// ---- traffic and screen security ------------------------------------------

void AppSettings::recordTraffic(qint64 downloaded, qint64 uploaded)
{
    if (downloaded == 0 && uploaded == 0)
        return;
    m_bytesDownloaded += downloaded;
    m_bytesUploaded += uploaded;
    emit changed();
    store(kDownloadedKey, m_bytesDownloaded);
    store(kUploadedKey, m_bytesUploaded);
}

// load() reads a missing counter as 0, so the keys can go instead of storing zeros.
void AppSettings::resetTraffic()
{
    m_bytesDownloaded = 0;
    m_bytesUploaded = 0;
    emit changed();
    forget(kDownloadedKey);
    forget(kUploadedKey);
}

// Holds are counted, so they may overlap: two holds need two releases to get back to 0.
void AppSettings::holdSecure()
{
    ++m_secureHolds;
}

// Stops at 0, so a surplus release cannot cancel a later hold: the count stays 0 and the next hold
// makes it 1.
void AppSettings::releaseSecure()
{
    m_secureHolds = std::max(0, m_secureHolds - 1);
}

// ---- load -----------------------------------------------------------------

void AppSettings::load()
{
    const QSettings &prefs = *m_prefs;
    // The fallbacks equal the member initialisers in the header, which apply until load() runs;
    // change both together.
    auto boolOr = [&prefs](const char *key, bool fallback) {
        return Preferences::readBool(prefs, QString::fromLatin1(key)).value_or(fallback);
    };
    auto textOf = [&prefs](const QString &key) { return Preferences::readString(prefs, key); };

    m_themeMode = themeModeFrom(textOf(QStringLiteral("settings_theme_mode")));
    m_textScale = Preferences::readReal(prefs, QStringLiteral("settings_text_scale")).value_or(1.0);
    m_pushEnabled = boolOr("settings_push_enabled", true);
    // A known stored mode wins. Otherwise the legacy boolean is translated: true becomes "on",
    // false or missing "off".
    const std::optional<QString> mode = textOf(kPowerSavingModeKey);
    if (mode && kPowerSavingModes.contains(*mode))
        m_powerSavingMode = *mode;
    else
        m_powerSavingMode = Preferences::readBool(prefs, kPowerSavingLegacyKey).value_or(false) ? QStringLiteral("on")
                                                                                             : QStringLiteral("off");
    const qint64 threshold = Preferences::readInt(prefs, kThresholdKey).value_or(10);
    // The second test catches narrowing from 64 bits: 4294967316 becomes 20 as an int, which is
    // listed, but it differs from the original, so 10 is used.
    m_powerSavingThreshold = kThresholds.contains(int(threshold)) && threshold == int(threshold) ? int(threshold) : 10;
    // Needs the mode and threshold read above, and uses the last known battery level. The result
    // can be ignored because load() emits at its end anyway.
    recomputePowerSaving();
    m_reduceAnimations = boolOr("settings_reduce_animations", false);
    m_inAppSounds = boolOr("settings_in_app_sounds", true);
    m_inAppVibrate = boolOr("settings_in_app_vibrate", true);
    m_inAppPreview = boolOr("settings_in_app_preview", true);
    m_pauseMusicForMedia = boolOr("settings_pause_music_for_media", true);
    m_tapToShowNextMedia = boolOr("settings_tap_to_show_next_media", false);
    m_videoInBackground = boolOr("settings_video_background_play", true);
    m_autoplayGifs = boolOr("settings_autoplay_gifs", true);
    m_autoplayVideos = boolOr("settings_autoplay_videos", false);
    m_badgeCount = boolOr("settings_badge_count", true);
    m_sendWithEnter = boolOr("settings_send_with_enter", true);
    m_inAppBrowser = boolOr("settings_in_app_browser", true);
    m_incognitoKeyboard = boolOr("settings_incognito_keyboard", false);
    m_bytesDownloaded = Preferences::readInt(prefs, kDownloadedKey).value_or(0);
    m_bytesUploaded = Preferences::readInt(prefs, kUploadedKey).value_or(0);
    const std::optional<double> radius = Preferences::readReal(prefs, kCornerRadiusKey);
    // The legacy word counts only when no numeric radius is stored.
    m_messageCornerRadius = clampRadius(radius ? *radius : legacyCornerRadius(textOf(kCornersLegacyKey)));
    m_chatListDensity = oneOf(textOf(QStringLiteral("settings_chat_list_density")), kDensities,
                              QStringLiteral("comfortable"));
    m_chatListSwipeAction = oneOf(textOf(QStringLiteral("settings_chat_list_swipe")), kSwipeActions,
                                  QStringLiteral("archive"));
    m_keepMedia = oneOf(textOf(QStringLiteral("settings_keep_media")), kKeepMedia, QStringLiteral("forever"));
    readAutoDownload();
    emit changed();
}

// Clears first, so a repeated load drops choices that are no longer stored. Only keys found in the
// store enter the maps; the lookups supply the defaults for the rest.
void AppSettings::readAutoDownload()
{
    m_rules.clear();
    m_caps.clear();
    for (const QString &network : kNetworks) {
        for (const QString &kind : kKinds) {
            const QString key = autoDownloadKey(network, kind);
            if (const auto rule = Preferences::readBool(*m_prefs, kRulePrefix + key))
                m_rules.insert(key, *rule);
            if (const auto cap = Preferences::readInt(*m_prefs, kCapPrefix + key))
                m_caps.insert(key, *cap);
        }
    }
}

// ---- device facts ---------------------------------------------------------

void AppSettings::applyNetworkKinds(const QList<NetworkKind> &kinds)
{
    const QString type = networkTypeFor(kinds);
    if (type == m_networkType)
        return;
    m_networkType = type;
    emit changed();
}

// An empty percent means unknown. changed() goes out only when power saving flips: in auto mode
// with threshold 10, a drop from 50 to 49 is silent, one from 11 to 10 is not.
void AppSettings::applyBatteryLevel(std::optional<int> percent)
{
    m_batteryLevel = percent;
    if (recomputePowerSaving())
        emit changed();
}

void AppSettings::watchConnectivity()
{
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::TransportMedium))
        return;
    auto apply = [this, info] { applyNetworkKinds(networkKindsOf(info->transportMedium(), info->reachability())); };
    // The signal reports later changes only, so the present state is applied by hand.
    apply();
    // Without this, a second call would apply every change twice.
    disconnect(m_networkConnection);
    m_networkConnection = connect(info, &QNetworkInformation::transportMediumChanged, this, apply);
}

QCoro::Task<> AppSettings::watchBattery()
{
    // Either object may be destroyed while the read is suspended, so both are held by QPointer and
    // tested again afterwards.
    QPointer<AppSettings> self(this);
    QPointer<BatteryLevel> battery = m_battery;
    if (!battery)
        co_return;
    const std::optional<int> level = co_await battery->read();
    if (!self || !battery || !level)
        co_return;
    applyBatteryLevel(level);
    // The old connection and subscription go first, so a repeated call leaves just one of each.
    disconnect(m_batteryConnection);
    battery->unwatch();
    // The signal carries no level, so a change leads to a new read.
    m_batteryConnection = connect(battery, &BatteryLevel::changed, this,
                                  [this] { runDetached(pollBattery(), QStringLiteral("settings"),
                                                       QStringLiteral("battery read failed")); });
    battery->watch();
    // Polling runs beside the signal, so the level is refreshed even when no change is reported.
    m_batteryTimer.start();
}

QCoro::Task<> AppSettings::refreshBattery()
{
    co_await pollBattery();
}

QCoro::Task<> AppSettings::pollBattery()
{
    // Later reads that fail change nothing: the last known level stays.
    QPointer<AppSettings> self(this);
    QPointer<BatteryLevel> battery = m_battery;
    if (!battery)
        co_return;
    // This object may be gone when the read returns, hence the test of self before a member is
    // touched.
    const std::optional<int> level = co_await battery->read();
    if (self && level)
        applyBatteryLevel(level);
}

// May run more than once, since the destructor calls it again: unwatch() returns early when
// nothing is watched. The last battery level and power-saving flag are kept.
void AppSettings::dispose()
{
    disconnect(m_networkConnection);
    disconnect(m_batteryConnection);
    if (m_battery)
        m_battery->unwatch();
    m_batteryTimer.stop();
}
