/*
 * Measures and empties the app's temporary folder, and stands between a screen and settings that
 * may be absent. The folder work runs as coroutines over FileSweep and touches no member, while
 * the other methods go through the settings pointer, which is checked on each use. Reads then fall
 * back to a default and writes are dropped. The network summary is built on the rule lookup, so it
 * works without settings too.
 */
#include "services/settings/DeviceStorage.h"

#include "core/Log.h"
#include "core/config/AppSettings.h"
#include "core/storage/FileSweep.h"
#include "core/storage/SecurePrivateFolder.h"
#include "services/media/FilesInUse.h"
#include "services/settings/AutoDownloadLabels.h"

#include <QtCore/QStringList>

QCoro::Task<qint64> DeviceStorage::measureTemporary()
{
    // The same root that clearTemporary sweeps, so the figure shown and the files deleted concern
    // one folder. The measured size still includes files a sweep would spare.
    co_return co_await FileSweep::measure({SecurePrivateFolder::defaultRoot()});
}

// The set is taken by value because the coroutine can be suspended during the sweep, when a
// caller's own set may be gone. Its entries must come from sparedKey, not be raw paths.
QCoro::Task<int> DeviceStorage::clearTemporary(QSet<QString> spared)
{
    // Each file is looked up as the sweep reaches it: a recording or an
    // upload that starts while the sweep runs keeps its file.
    const FileSweep::Swept swept =
        co_await FileSweep::sweep(SecurePrivateFolder::defaultRoot(), std::move(spared),
                                  [](const QString &key) { return FilesInUse::isHeld(key); });
    // The skipped count goes only to the log; the caller learns just the number of files removed.
    if (swept.skipped > 0)
        logLine(QStringLiteral("storage"), QStringLiteral("cache files left"),
                QString::number(swept.skipped));
    co_return swept.removed;
}

QString DeviceStorage::sparedKey(const QString &path)
{
    return FileSweep::key(path);
}

QString DeviceStorage::keepMedia() const
{
    return m_settings ? m_settings->keepMedia() : QStringLiteral("forever");
}

void DeviceStorage::setKeepMedia(const QString &keep)
{
    if (m_settings)
        m_settings->setKeepMedia(keep);
}

qint64 DeviceStorage::bytesDownloaded() const
{
    return m_settings ? m_settings->bytesDownloaded() : 0;
}

qint64 DeviceStorage::bytesUploaded() const
{
    return m_settings ? m_settings->bytesUploaded() : 0;
}

void DeviceStorage::resetTraffic()
{
    if (m_settings)
        m_settings->resetTraffic();
}

bool DeviceStorage::autoDownloadRule(const QString &network, const QString &kind) const
{
    // The fallback asks AppSettings for its default instead of a fixed value, because the default
    // is looked up by network and kind.
    return m_settings ? m_settings->autoDownloadRule(network, kind)
                      : AppSettings::defaultAutoDownloadRule(network, kind);
}

std::optional<qint64> DeviceStorage::autoDownloadCap(const QString &network, const QString &kind) const
{
    return m_settings ? m_settings->autoDownloadCap(network, kind)
                      : AppSettings::defaultAutoDownloadCap(network, kind);
}

void DeviceStorage::setAutoDownloadRule(const QString &network, const QString &kind, bool on)
{
    if (m_settings)
        m_settings->setAutoDownloadRule(network, kind, on);
}

void DeviceStorage::setAutoDownloadCap(const QString &network, const QString &kind, qint64 bytes)
{
    if (m_settings)
        m_settings->setAutoDownloadCap(network, kind, bytes);
}

void DeviceStorage::resetAutoDownloadRules()
{
    if (m_settings)
        m_settings->resetAutoDownloadRules();
}

// Without settings only the defaults can apply, so nothing counts as customised.
bool DeviceStorage::autoDownloadCustomised() const
{
    return m_settings && m_settings->autoDownloadCustomised();
}

// Asks the rule in force for each kind and keeps the labels in list order. With photos and files
// on and video off, the text is "Photos, Files".
QString DeviceStorage::summary(const QString &network) const
{
    QStringList on;
    for (const AutoDownloadLabels::Entry &kind : AutoDownloadLabels::kinds())
        if (autoDownloadRule(network, kind.key))
            on.append(kind.label);
    if (on.isEmpty())
        return QStringLiteral("Nothing loads by itself");
    // Compared with the size of the list, not with a fixed 3, so a kind added to
    // AutoDownloadLabels is covered without a change here.
    if (on.size() == AutoDownloadLabels::kinds().size())
        return QStringLiteral("Everything");
    return on.join(QStringLiteral(", "));
}

QString DeviceStorage::currentNetwork() const
{
    // The fallback is one of the keys in AutoDownloadLabels::networks(), so the result can be
    // handed to summary() or the rule lookups.
    return m_settings ? m_settings->networkType() : QStringLiteral("wifi");
}

QString DeviceStorage::powerSavingMode() const
{
    return m_settings ? m_settings->powerSavingMode() : QStringLiteral("off");
}
