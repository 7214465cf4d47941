#pragma once

#include "FakeServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The server's media store in memory, installed on a FakeServer: single and
// multipart uploads ("/api/v1/media/uploads…", PUTs to the upload addresses,
// ETags, listing, completion and abort), media records ("GET
// /api/v1/media/{id}"), and file bodies under signed addresses
// ("/files/{id}?sig=N") with byte ranges, expiry and interruptions.
//
//   FakeServer server; server.listen();
//   FakeMedia media(server);
//   media.addFile("m1", bytes, "video/mp4", "clip.mp4");
//   media.cutNextDownloadAfter(3 << 20);   // the next body breaks off there
//
// Authorisation is not checked here: the conversation's routes do that. An
// upload for a secret chat ("secret_chat_id") is recorded as encrypted.
class FakeMedia : public QObject {
    Q_OBJECT
public:
    struct Stored {
        QString id;
        QString mimeType;
        QString fileName;
        QByteArray bytes;
        bool complete = false;
        bool multipart = false;
        qint64 declaredSize = 0;
        QMap<int, QByteArray> parts;
        QMap<int, QByteArray> partTags; // each part's ETag, made once when it arrives
        QByteArray contentHash;         // the hex SHA-256 of bytes, made once when they are set
        std::optional<QString> sha256;  // the declared hash; the real one when unset
        QJsonObject request;            // the upload request's body
    };

    explicit FakeMedia(FakeServer &server, QObject *parent = nullptr);
    ~FakeMedia() override;

    // --- files ---------------------------------------------------------------------------
    // A ready media record with these bytes; gives its JSON.
    QJsonObject addFile(const QString &id, const QByteArray &bytes, const QString &mimeType,
                        const QString &fileName = {});
    QJsonObject record(const QString &id) const;
    bool has(const QString &id) const { return m_files.contains(id); }
    const Stored &stored(const QString &id) const { return m_files.find(id).value(); }
    // The hash the record declares (a wrong one makes a content mismatch).
    void declareHash(const QString &id, const QString &sha256) { m_files[id].sha256 = sha256; }
    QStringList completedIds() const;
    // Every id the store knows, uploads still open included.
    QStringList ids() const { return m_files.keys(); }
    // Swaps a file's bytes and keeps its record (a tampered copy).
    void replaceBytes(const QString &id, QByteArray bytes) { setBytes(m_files[id], std::move(bytes)); }

    // --- uploads -------------------------------------------------------------------------
    QList<QJsonObject> uploadRequests() const { return m_uploadRequests; }
    QStringList abortedIds() const { return m_aborted; }
    // The part size multipart answers carry (none: the key is left out).
    std::optional<qint64> partSize = 10 * 1024 * 1024;
    // The next `count` PUTs of this part number answer 500.
    void failPart(int partNumber, int count = 1) { m_partFailures[partNumber] = count; }
    // The multipart listing of every upload answers 404 (the server forgot them).
    bool forgetMultipart = false;
    // PUTs of single uploads answer this status instead of 200 (0: normal).
    int putStatus = 0;
    int partPutCount() const { return m_partPuts; }

    // --- downloads -----------------------------------------------------------------------
    // The next file body (after any range) breaks off after this many bytes.
    void cutNextDownloadAfter(qint64 bytes) { m_cutAfter = bytes; }
    // Every address handed out so far answers 403 from now on.
    void expireAddresses() { ++m_signature; }
    // "Range" is ignored: every body is the whole file with status 200.
    bool ignoreRanges = false;
    // Bytes sent in file bodies so far.
    qint64 bytesServed() const { return m_served; }
    QList<QByteArray> rangesAsked() const { return m_ranges; }

private:
    FakeResponse uploadTicket(const FakeRequest &r, bool multipart);
    FakeResponse putSingle(const FakeRequest &r);
    FakeResponse putPart(const FakeRequest &r);
    FakeResponse complete(const FakeRequest &r, bool multipart);
    FakeResponse listParts(const FakeRequest &r);
    FakeResponse fileBody(const FakeRequest &r);
    void addRoute(const QByteArray &method, const QString &pattern, FakeServer::Handler handler);
    static void setBytes(Stored &file, QByteArray bytes);

    FakeServer &m_server;
    // A store that outlives its server leaves the gone server alone.
    QPointer<FakeServer> m_serverAlive;
    QList<QPair<QByteArray, QString>> m_routes;
    QHash<QString, Stored> m_files;
    QList<QJsonObject> m_uploadRequests;
    QStringList m_aborted;
    QHash<int, int> m_partFailures;
    int m_partPuts = 0;
    int m_ids = 0;
    int m_signature = 1;
    qint64 m_cutAfter = -1;
    qint64 m_served = 0;
    QList<QByteArray> m_ranges;
};
