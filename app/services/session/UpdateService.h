#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// An update the manifest offers for this OS.
struct AppUpdate {
    QString version;
    QUrl url; // always https on the web origin's host
    std::optional<QString> sha256;
};

// A failed check or download: a bad status, an unusable body, a missing or
// different checksum, a file that cannot be written.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

// The self-update of the desktop app from the manifest on the web origin
// ("/downloads/version.json", the entry named after this OS): version check,
// download into a private folder with progress, checksum verification.
class UpdateService {
public:
    UpdateService() = delete;

    using Progress = std::function<void(qint64 received, qint64 total)>;

    // The newer update the manifest offers, else none. A client of our own is
    // made (and closed) when none is given.
    static QCoro::Task<std::optional<AppUpdate>> checkForUpdate(QNetworkAccessManager *client = nullptr,
                                                                std::optional<QString> installed = std::nullopt);
    static bool isNewer(const QString &candidate, const QString &installed);
    static QString currentVersion();
    static QUrl manifestUrl();
    // The manifest entry read: "linux" here, "windows" on Windows.
    static QString manifestEntry();

    // Downloads the installer and returns the verified file; nothing is left
    // behind on any failure.
    static QCoro::Task<QString> downloadUpdate(AppUpdate update, Progress progress);
    // Where a download of this update goes: a private per-user folder (mode
    // 0700) and a name made only of safe characters.
    static QString downloadPath(const AppUpdate &update);
    static QString downloadFolder();

    // Whether this build starts the installer itself (Windows only).
    static bool canInstall();
    // Starts the installer detached with its silent switches and ends the
    // app; elsewhere it starts nothing and returns false.
    static bool installUpdate(const AppUpdate &update, const QString &file);

    // Tests point the download folder elsewhere (empty: the default).
    static void setDownloadFolderForTesting(const QString &folder);
};
