#pragma once

#include "core/config/NetworkKind.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class BatteryLevel;

// The settings of this device (not of the account): appearance, in-app
// notification behaviour, playback, chat list, auto-download rules and caps,
// power saving, media keeping and traffic counters. Values live in memory for
// synchronous reads and in the preferences store under "settings_…" keys; every
// change emits changed(). It also follows the network kind and the battery
// level, from which the effective power-saving state follows.
class AppSettings : public QObject {
    Q_OBJECT
public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    // battery: the battery reader to use (tests pass their own); null uses the platform's.
    explicit AppSettings(QObject *parent = nullptr, BatteryLevel *battery = nullptr);
    ~AppSettings() override;

    // Stored settings.
    ThemeMode themeMode() const { return m_themeMode; }
    static QString themeModeText(ThemeMode mode);
    double textScale() const { return m_textScale; }
    bool pushEnabled() const { return m_pushEnabled; }
    QString powerSavingMode() const { return m_powerSavingMode; }
    int powerSavingThreshold() const { return m_powerSavingThreshold; }
    bool reduceAnimations() const { return m_reduceAnimations; }
    bool inAppSounds() const { return m_inAppSounds; }
    bool inAppVibrate() const { return m_inAppVibrate; }
    bool inAppPreview() const { return m_inAppPreview; }
    bool pauseMusicForMedia() const { return m_pauseMusicForMedia; }
    bool tapToShowNextMedia() const { return m_tapToShowNextMedia; }
    bool videoInBackground() const { return m_videoInBackground; }
    bool autoplayGifs() const { return m_autoplayGifs; }
    bool autoplayVideos() const { return m_autoplayVideos; }
    bool badgeCount() const { return m_badgeCount; }
    bool sendWithEnter() const { return m_sendWithEnter; }
    bool inAppBrowser() const { return m_inAppBrowser; }
    bool incognitoKeyboard() const { return m_incognitoKeyboard; }
    qint64 bytesDownloaded() const { return m_bytesDownloaded; }
    qint64 bytesUploaded() const { return m_bytesUploaded; }
    double messageCornerRadius() const { return m_messageCornerRadius; }
    QString chatListDensity() const { return m_chatListDensity; }
    QString chatListSwipeAction() const { return m_chatListSwipeAction; }
    QString keepMedia() const { return m_keepMedia; }
    bool compactChatList() const { return m_chatListDensity == QLatin1String("compact"); }

    // In memory only.
    bool powerSaving() const { return m_powerSaving; }
    std::optional<int> batteryLevel() const { return m_batteryLevel; }
    QString networkType() const { return m_networkType; }
    int secureHolds() const { return m_secureHolds; }

    void setThemeMode(ThemeMode mode);
    void setTextScale(double scale);
    void setPushEnabled(bool on);
    void setReduceAnimations(bool on);
    void setInAppSounds(bool on);
    void setInAppVibrate(bool on);
    void setInAppPreview(bool on);
    void setPauseMusicForMedia(bool on);
    void setTapToShowNextMedia(bool on);
    void setVideoInBackground(bool on);
    void setAutoplayGifs(bool on);
    void setAutoplayVideos(bool on);
    void setBadgeCount(bool on);
    void setSendWithEnter(bool on);
    void setInAppBrowser(bool on);
    void setMessageCornerRadius(double radius);
    // Each ignores a value outside its list.
    void setChatListDensity(const QString &density);
    void setChatListSwipeAction(const QString &action);
    void setKeepMedia(const QString &keep);
    void setPowerSavingMode(const QString &mode);
    void setPowerSavingThreshold(int percent);

    // Auto-download rules and caps per network ("wifi", "mobile") and kind
    // ("photos", "video", "files").
    static QString autoDownloadKey(const QString &network, const QString &kind);
    static bool defaultAutoDownloadRule(const QString &network, const QString &kind);
    static std::optional<qint64> defaultAutoDownloadCap(const QString &network, const QString &kind);
    bool autoDownloadRule(const QString &network, const QString &kind) const;
    std::optional<qint64> autoDownloadCap(const QString &network, const QString &kind) const;
    void setAutoDownloadRule(const QString &network, const QString &kind, bool on);
    void setAutoDownloadCap(const QString &network, const QString &kind, qint64 bytes);
    void resetAutoDownloadRules();
    bool autoDownloadCustomised() const;
    bool autoDownloadNow(const QString &kind, std::optional<qint64> bytes = std::nullopt) const;
    bool autoplayVideoNow(std::optional<qint64> bytes) const;

    void recordTraffic(qint64 downloaded = 0, qint64 uploaded = 0);
    void resetTraffic();

    void holdSecure();
    void releaseSecure();

    // Reads every setting from the preferences store and notifies once.
    void load();
    // Follows the network kind; watches nothing when the platform cannot tell.
    void watchConnectivity();
    // Reads the battery, then follows its changes and polls it every 120 seconds;
    // watches nothing when the first read fails.
    QCoro::Task<> watchBattery();
    // Reads the battery once (on resume); a failed read changes nothing.
    QCoro::Task<> refreshBattery();
    void dispose();

    // What the watchers feed in (public so the rules can be driven directly).
    void applyNetworkKinds(const QList<NetworkKind> &kinds);
    void applyBatteryLevel(std::optional<int> percent);

    static constexpr int kBatteryPollSeconds = 120;

signals:
    void changed();

private:
    void store(const QString &key, const QVariant &value);
    void forget(const QString &key);
    void setBool(bool &field, bool value, const char *key);
    bool recomputePowerSaving();
    void storePowerSaving();
    void readAutoDownload();
    QCoro::Task<> pollBattery();

    std::unique_ptr<QSettings> m_prefs;
    QPointer<BatteryLevel> m_battery;
    QTimer m_batteryTimer;
    QMetaObject::Connection m_networkConnection;
    QMetaObject::Connection m_batteryConnection;

    ThemeMode m_themeMode = ThemeMode::System;
    double m_textScale = 1.0;
    bool m_pushEnabled = true;
    QString m_powerSavingMode = QStringLiteral("off");
    int m_powerSavingThreshold = 10;
    bool m_reduceAnimations = false;
    bool m_inAppSounds = true;
    bool m_inAppVibrate = true;
    bool m_inAppPreview = true;
    bool m_pauseMusicForMedia = true;
    bool m_tapToShowNextMedia = false;
    bool m_videoInBackground = true;
    bool m_autoplayGifs = true;
    bool m_autoplayVideos = false;
    bool m_badgeCount = true;
    bool m_sendWithEnter = true;
    bool m_inAppBrowser = true;
    bool m_incognitoKeyboard = false;
    qint64 m_bytesDownloaded = 0;
    qint64 m_bytesUploaded = 0;
    double m_messageCornerRadius = 18.0;
    QString m_chatListDensity = QStringLiteral("comfortable");
    QString m_chatListSwipeAction = QStringLiteral("archive");
    QString m_keepMedia = QStringLiteral("forever");
    QHash<QString, bool> m_rules;
    QHash<QString, qint64> m_caps;

    bool m_powerSaving = false;
    std::optional<int> m_batteryLevel;
    QString m_networkType = QStringLiteral("wifi");
    int m_secureHolds = 0;
};
