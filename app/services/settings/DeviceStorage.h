#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

class AppSettings;

// What the storage settings read and change on this device: the app's own
// temporary folder (every file the app writes for a while — re-encoded
// photos, pasted content, plain copies of sealed files — and nothing of
// other programs sharing the system's temporary folder), how long kept media
// stays, the traffic counters and the automatic download rules. Without
// device settings every value reads as its default and changes go nowhere.
// Made for one screen update at a time, never kept.
class DeviceStorage {
public:
    explicit DeviceStorage(AppSettings *settings) : m_settings(settings) {}

    // The bytes of every file in the folder, off the UI thread; links are
    // neither counted nor followed, an unreadable file counts 0.
    static QCoro::Task<qint64> measureTemporary();
    // Deletes every file in the folder except those in `spared` and every
    // file held in use when the sweep reaches it; one that cannot be deleted
    // is skipped.
    // The number of files deleted.
    static QCoro::Task<int> clearTemporary(QSet<QString> spared);
    // A path in the form `spared` holds.
    static QString sparedKey(const QString &path);

    // "week", "month" or "forever".
    QString keepMedia() const;
    void setKeepMedia(const QString &keep);
    qint64 bytesDownloaded() const;
    qint64 bytesUploaded() const;
    void resetTraffic();

    bool autoDownloadRule(const QString &network, const QString &kind) const;
    std::optional<qint64> autoDownloadCap(const QString &network, const QString &kind) const;
    void setAutoDownloadRule(const QString &network, const QString &kind, bool on);
    void setAutoDownloadCap(const QString &network, const QString &kind, qint64 bytes);
    void resetAutoDownloadRules();
    bool autoDownloadCustomised() const;
    // The kinds that load by themselves on the network, in words.
    QString summary(const QString &network) const;
    // "wifi" or "mobile".
    QString currentNetwork() const;
    QString powerSavingMode() const;

private:
    AppSettings *m_settings;
};
