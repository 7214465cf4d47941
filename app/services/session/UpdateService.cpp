/*
 * Finds, downloads and starts an update of the app. checkForUpdate reads a manifest from the web
 * server and returns an entry only if it is newer and hosted there. downloadUpdate writes that
 * entry's file to a private folder and returns its path only when the SHA-256 matches.
 * installUpdate starts the file and ends the app, on Windows only. Failed checks, downloads and
 * starts are thrown as UpdateError, while finding nothing to offer is an empty result.
 */
#include "services/session/UpdateService.h"

#include "core/config/AppConfig.h"
#include "core/net/NetworkFactory.h"
#include "core/storage/SecurePrivateFolder.h"

#include <QCoro/QCoroNetworkReply>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <memory>

namespace {

QString g_folderForTesting;

// Deletes a client we made once the exchange is over, success or not.
struct OwnedClient {
    QPointer<QNetworkAccessManager> client;
    bool owned = false;
    // Runs when the coroutine's frame is unwound, so a throw is covered as well. The reply is
    // declared after this object and is therefore released first.
    ~OwnedClient()
    {
        if (owned && client)
            client->deleteLater();
    }
};

// Gives 0 when no HTTP answer arrived, because the attribute is then unset.
int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Keeps the dotted numbers before the first "+" or "-". "1.10.2-beta" gives 1, 10, 2; a piece that
// is not a number counts as 0, so "1.x.3" gives 1, 0, 3.
QList<qint64> versionNumbers(const QString &version)
{
    static const QRegularExpression suffix(QStringLiteral("[+-]"));
    const qsizetype cut = version.indexOf(suffix);
    const QString core = cut >= 0 ? version.left(cut) : version;
    QList<qint64> numbers;
    for (const QString &piece : core.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok, 10);
        numbers.append(ok ? n : 0);
    }
    return numbers;
}

// Only these characters reach a file name; everything else (a "/", "\",
// ":" or a control character of the manifest's text) becomes "_".
QString safeNamePart(const QString &text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._+-]"));
    QString part = text;
    part.replace(unsafe, QStringLiteral("_"));
    // Dots are allowed singly, but a pair could name the parent folder. "a/../b" first becomes
    // "a_.._b" and then "a___b".
    part.replace(QStringLiteral(".."), QStringLiteral("_"));
    return part.left(80);
}

} // namespace

QString UpdateService::manifestEntry()
{
    return AppConfig::platformWord();
}

QUrl UpdateService::manifestUrl()
{
    return QUrl(AppConfig::webBaseUrl() + QStringLiteral("/downloads/version.json"));
}

QString UpdateService::currentVersion()
{
    // The version set on the application wins; the compiled-in one is used when none was set.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(KESTRANO_VERSION) : version;
}

// Compares number by number, not as text, so 1.10 is newer than 1.9. Missing pieces count as 0:
// 1.2 and 1.2.0 are equal, and equal is not newer. Suffixes are ignored, so 2.0-beta does not
// count as older than 2.0.
bool UpdateService::isNewer(const QString &candidate, const QString &installed)
{
    const QList<qint64> a = versionNumbers(candidate);
    const QList<qint64> b = versionNumbers(installed);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QCoro::Task<std::optional<AppUpdate>> UpdateService::checkForUpdate(QNetworkAccessManager *client,
                                                                    std::optional<QString> installed)
{
    // Ownership is settled before a manager is made: one passed in stays the caller's, one made
    // here is deleted at the end.
    OwnedClient http{client, client == nullptr};
    if (!client)
        http.client = NetworkFactory::instance().createManager();
    QNetworkRequest request(manifestUrl());
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(http.client->get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    co_await raw;
    const int status = statusOf(raw);
    // Status 0 means the server never answered, so the network error is the useful text. Once
    // there is a status, the number is reported instead.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw UpdateError(QStringLiteral("update check failed: ") + reply->errorString());
    if (status != 200)
        throw UpdateError(QStringLiteral("update check failed: ") + QString::number(status));
    const QJsonDocument manifest = QJsonDocument::fromJson(reply->readAll());
    if (!manifest.isObject())
        throw UpdateError(QStringLiteral("update check failed: the manifest is not a JSON object"));

    // toObject gives an empty object when the entry is missing or of another type, so the lookups
    // can come before the type test. A platform without a usable entry simply has no update.
    const QJsonValue entry = manifest.object().value(manifestEntry());
    const QJsonValue version = entry.toObject().value(QStringLiteral("version"));
    const QJsonValue address = entry.toObject().value(QStringLiteral("url"));
    if (!entry.isObject() || !version.isString() || !address.isString())
        co_return std::nullopt;
    const QUrl url(address.toString(), QUrl::StrictMode);
    const QUrl web(AppConfig::webBaseUrl());
    // The address must be https and on the same host as the app's web address, ignoring case. A
    // subdomain counts as another host and gives no offer.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || url.host().compare(web.host(), Qt::CaseInsensitive) != 0)
        co_return std::nullopt;
    const QString mine = installed ? *installed : currentVersion();
    if (!isNewer(version.toString(), mine))
        co_return std::nullopt;
    const QJsonValue sha = entry.toObject().value(QStringLiteral("sha256"));
    // A missing checksum does not stop the offer, but downloadUpdate refuses an update without
    // one.
    co_return AppUpdate{version.toString(), url, sha.isString() ? std::optional<QString>(sha.toString()) : std::nullopt};
}

void UpdateService::setDownloadFolderForTesting(const QString &folder)
{
    g_folderForTesting = folder;
}

QString UpdateService::downloadFolder()
{
    if (!g_folderForTesting.isEmpty())
        return g_folderForTesting;
    return SecurePrivateFolder::defaultRoot() + QStringLiteral("/updates");
}

// Version "1.4.0" and an address ending in "setup.exe" give "update-1.4.0-setup.exe". The name is
// decoded first, so characters that were percent-encoded also pass through safeNamePart. The same
// update gets the same path each time, and a new download overwrites the old file.
QString UpdateService::downloadPath(const AppUpdate &update)
{
    QString last = update.url.fileName(QUrl::FullyDecoded);
    if (last.isEmpty())
        last = QStringLiteral("kestrano-update");
    return downloadFolder() + QStringLiteral("/update-") + safeNamePart(update.version) + QLatin1Char('-')
        + safeNamePart(last);
}

QCoro::Task<QString> UpdateService::downloadUpdate(AppUpdate update, Progress progress)
{
    // Checked before a folder or file is made, so a refused update leaves nothing behind.
    if (!update.sha256 || update.sha256->isEmpty())
        throw UpdateError(QStringLiteral("the update has no checksum"));
    SecurePrivateFolder::ensure(downloadFolder());
    const QString path = downloadPath(update);
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateError(QStringLiteral("cannot write the update: ") + file->errorString());
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    OwnedClient http{NetworkFactory::instance().createManager(), true};
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(http.client->get(QNetworkRequest(update.url)),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    auto received = std::make_shared<qint64>(0);
    auto writeFailed = std::make_shared<bool>(false);
    // Connected before the await, so no chunk is missed. File, hash and counters are shared
    // pointers because the handler holds them as well as this frame.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, file, hash, received, writeFailed, progress] {
        // The body of an answer other than 200, such as an error page, never gets into the file.
        if (statusOf(raw) != 200 || *writeFailed)
            return;
        const QByteArray chunk = raw->readAll();
        if (file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            // The flag is set before this call, since aborting finishes the reply and the code
            // after the await looks at the flag.
            raw->abort();
            return;
        }
        // Hashed in the order written, so the file need not be read again for the checksum.
        hash->addData(chunk);
        *received += chunk.size();
        // Is 0 when the server gives no length, so progress callers must not divide by it.
        const qint64 total = std::max<qint64>(0, raw->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        if (progress)
            progress(*received, total);
    });
    co_await raw;

    std::optional<QString> failure;
    const int status = statusOf(raw);
    // Tested first, because the abort after a failed write also leaves an error on the reply,
    // which would hide the real cause.
    if (*writeFailed)
        failure = QStringLiteral("cannot write the update: ") + file->errorString();
    else if (status != 200)
        failure = QStringLiteral("download failed: ") + QString::number(status);
    else if (raw->error() != QNetworkReply::NoError)
        failure = QStringLiteral("download failed: ") + raw->errorString();
    if (!failure) {
        // Bytes that arrived with the end of the reply.
        const QByteArray rest = raw->readAll();
        // If these bytes cannot be written in full they stay out of the hash as well, so the
        // checksum comparison below rejects the file.
        if (!rest.isEmpty() && file->write(rest) == rest.size()) {
            hash->addData(rest);
            *received += rest.size();
            if (progress)
                progress(*received, std::max<qint64>(0, raw->header(QNetworkRequest::ContentLengthHeader).toLongLong()));
        }
        // A buffered write may fail only when flushed, so this comes before the file can be
        // accepted. toHex gives lower-case digits, hence the lower-casing and trimming of the
        // manifest's value.
        if (!file->flush())
            failure = QStringLiteral("cannot write the update: ") + file->errorString();
        else if (QString::fromLatin1(hash->result().toHex()) != update.sha256->trimmed().toLower())
            failure = QStringLiteral("the download didn't match its checksum");
    }
    // Closed before a possible removal, since Windows does not delete a file that is still open.
    file->close();
    if (failure) {
        QFile::remove(path);
        throw UpdateError(*failure);
    }
    co_return path;
}

bool UpdateService::canInstall()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// Returns false where installing is not supported and throws when the installer does not start.
// The file should be a path returned by downloadUpdate, as the checksum is not compared again
// here.
bool UpdateService::installUpdate(const AppUpdate &update, const QString &file)
{
    Q_UNUSED(update);
    if (!canInstall())
        return false;
    const QStringList switches{QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                               QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS")};
    // Started detached, because the installer has to outlive this process.
    if (!QProcess::startDetached(file, switches))
        throw UpdateError(QStringLiteral("the installer could not be started"));
    // Only tells the event loop to end, so true still reaches the caller before the app quits.
    QCoreApplication::exit(0);
    return true;
}
