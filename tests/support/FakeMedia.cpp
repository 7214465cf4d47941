/*
 * Registers HTTP handlers on the fake server that all work on one table of files keyed by id. An
 * upload request creates the entry, PUTs fill in its bytes or its parts, and completion compares
 * the result with the declared size before setting the complete flag. Until that flag is set, the
 * media record and the file body both answer 404. File addresses carry a signature counter which
 * the download handler compares with the present value. The fault settings, such as failing parts
 * or a cut download, are read as requests arrive, so they can change between requests.
 */
#include "FakeMedia.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

#include <openssl/evp.h>

namespace {

// OpenSSL's SHA-256 uses the processor's hashing instructions: joining a
// large multipart upload would otherwise spend far longer hashing than the
// client spends sending it, and the upload benchmark would time this server.
QByteArray sha256Hex(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success; on any other result Qt computes the same digest, so the
    // caller gets 64 hex digits either way.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// A whole answer written by hand: the head announces the full length and the
// body stops early, then the connection closes.
QByteArray cutAnswer(int status, const FakeHeaders &headers, const QByteArray &body, qint64 keep)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + (status == 206 ? " Partial Content" : " OK") + "\r\n";
    for (const auto &header : headers)
        head += header.first + ": " + header.second + "\r\n";
    // The length comes from the whole body, not from the part kept: with 1000 bytes and a keep of
    // 300, the head promises 1000 and 300 follow. A keep beyond the end sends everything.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body.left(keep);
}

} // namespace

FakeMedia::FakeMedia(FakeServer &server, QObject *parent)
    : QObject(parent), m_server(server), m_serverAlive(&server)
{
    addRoute("POST", QStringLiteral("/api/v1/media/uploads"),
             [this](const FakeRequest &r) { return uploadTicket(r, false); });
    addRoute("POST", QStringLiteral("/api/v1/media/uploads/multipart"),
             [this](const FakeRequest &r) { return uploadTicket(r, true); });
    addRoute("PUT", QStringLiteral("/upload/{id}"), [this](const FakeRequest &r) { return putSingle(r); });
    addRoute("PUT", QStringLiteral("/upload/{id}/part/{n}"),
             [this](const FakeRequest &r) { return putPart(r); });
    addRoute("POST", QStringLiteral("/api/v1/media/{id}/complete"),
             [this](const FakeRequest &r) { return complete(r, false); });
    addRoute("POST", QStringLiteral("/api/v1/media/{id}/multipart/complete"),
             [this](const FakeRequest &r) { return complete(r, true); });
    addRoute("GET", QStringLiteral("/api/v1/media/{id}/multipart/parts"),
             [this](const FakeRequest &r) { return listParts(r); });
    addRoute("POST", QStringLiteral("/api/v1/media/{id}/multipart/parts/{n}"), [this](const FakeRequest &r) {
        if (!m_files.contains(r.param("id")))
            return FakeResponse::error(404, "media_not_found", "This file is no longer available.");
        // The part number goes into the address as it came; putPart() is what turns it into an
        // integer.
        return FakeResponse::data(QJsonObject{
            {"upload_url", QStringLiteral("/upload/%1/part/%2").arg(r.param("id"), r.param("n"))}});
    });
    addRoute("POST", QStringLiteral("/api/v1/media/{id}/multipart/abort"), [this](const FakeRequest &r) {
        // The id is noted before the entry goes and without a lookup, so aborting an unknown id is
        // recorded and answered alike. Later PUTs to an aborted upload get 404.
        m_aborted << r.param("id");
        m_files.remove(r.param("id"));
        return FakeResponse::noContent();
    });
    addRoute("GET", QStringLiteral("/api/v1/media/{id}"), [this](const FakeRequest &r) {
        if (!m_files.contains(r.param("id")) || !m_files.value(r.param("id")).complete)
            return FakeResponse::error(404, "media_not_found", "This file is no longer available.");
        return FakeResponse::data(record(r.param("id")));
    });
    addRoute("GET", QStringLiteral("/files/{id}"), [this](const FakeRequest &r) { return fileBody(r); });
}

FakeMedia::~FakeMedia()
{
    // The handlers capture this object, so they must leave a server that lives on; m_server may be
    // used here only while the guarded pointer is still set.
    if (!m_serverAlive)
        return;
    for (const auto &route : m_routes)
        m_server.removeRoute(route.first, route.second);
}

void FakeMedia::addRoute(const QByteArray &method, const QString &pattern, FakeServer::Handler handler)
{
    m_server.route(method, pattern, std::move(handler));
    m_routes.append({method, pattern});
}

QJsonObject FakeMedia::addFile(const QString &id, const QByteArray &bytes, const QString &mimeType,
                               const QString &fileName)
{
    // An id already in the table is overwritten in place and keeps the fields not set here, such
    // as a declared hash.
    Stored &file = m_files[id];
    file.id = id;
    setBytes(file, bytes);
    file.mimeType = mimeType;
    file.fileName = fileName;
    file.declaredSize = bytes.size();
    file.complete = true;
    return record(id);
}

void FakeMedia::setBytes(Stored &file, QByteArray bytes)
{
    file.bytes = std::move(bytes);
    // Hashes the stored copy, since the argument has been moved from. Bytes must be changed
    // through this method, or record() would report an outdated hash.
    file.contentHash = sha256Hex(file.bytes);
}

QJsonObject FakeMedia::record(const QString &id) const
{
    // An unknown id yields a default entry here, so handlers check for the id first.
    const Stored file = m_files.value(id);
    QJsonObject json{{"id", id},
                     {"mime_type", file.mimeType},
                     {"file_size", qint64(file.bytes.size())},
                     {"status", "ready"},
                     {"url", QStringLiteral("/files/%1?sig=%2").arg(id).arg(m_signature)},
                     {"created_at", "2026-03-01T10:00:00Z"},
                     {"sha256", file.sha256.value_or(QString::fromLatin1(file.contentHash))}};
    if (!file.fileName.isEmpty())
        json.insert("file_name", file.fileName);
    // The presence of the key decides, not its value.
    if (file.request.contains(QLatin1String("secret_chat_id")))
        json.insert("encrypted", true);
    for (const char *key : {"audio_kind", "duration_seconds"}) {
        if (file.request.contains(QLatin1String(key)))
            json.insert(QLatin1String(key), file.request.value(QLatin1String(key)));
    }
    return json;
}

QStringList FakeMedia::completedIds() const
{
    QStringList ids;
    for (const Stored &file : m_files) {
        if (file.complete)
            ids << file.id;
    }
    // The hash table has no stable order, so the ids are sorted; they sort as text, which puts
    // "up10" before "up2".
    ids.sort();
    return ids;
}

FakeResponse FakeMedia::uploadTicket(const FakeRequest &r, bool multipart)
{
    const QJsonObject body = r.jsonObject();
    m_uploadRequests << body;
    const QString id = QStringLiteral("up%1").arg(++m_ids);
    Stored &file = m_files[id];
    file.id = id;
    file.mimeType = body.value("mime_type").toString();
    file.fileName = body.value("file_name").toString();
    // JSON numbers are read as doubles, exact up to 2^53. A missing size becomes 0, and completion
    // then accepts only an empty file.
    file.declaredSize = qint64(body.value("file_size").toDouble());
    file.multipart = multipart;
    file.request = body;
    QJsonObject answer{{"media_id", id}};
    // A single upload gets its address at once; a multipart client asks for an address per part
    // through the parts route.
    if (!multipart)
        answer.insert("upload_url", QStringLiteral("/upload/") + id);
    else if (partSize)
        answer.insert("part_size", *partSize);
    return FakeResponse::data(answer);
}

FakeResponse FakeMedia::putSingle(const FakeRequest &r)
{
    if (!m_files.contains(r.param("id")))
        return FakeResponse::raw(404, {});
    // A forced status returns before the bytes are stored, so the entry stays as it was.
    if (putStatus != 0)
        return FakeResponse::raw(putStatus, {});
    setBytes(m_files[r.param("id")], r.body);
    return FakeResponse::raw(200, {});
}

FakeResponse FakeMedia::putPart(const FakeRequest &r)
{
    ++m_partPuts;
    const int part = r.param("n").toInt();
    // Failures count down per part number across all uploads: after failPart(3, 2), two PUTs of
    // part 3 answer 500 and the third is stored. This comes after the PUT counter, so failed
    // attempts are counted too.
    if (m_partFailures.value(part) > 0) {
        --m_partFailures[part];
        return FakeResponse::raw(500, {});
    }
    if (!m_files.contains(r.param("id")))
        return FakeResponse::raw(404, {});
    Stored &file = m_files[r.param("id")];
    // The tag derives from the content, so resending the same bytes gives the same tag, while
    // different bytes replace both the part and its tag. The quotes belong to the value that
    // complete() compares.
    const QByteArray etag = "\"e" + sha256Hex(r.body).left(12) + "\"";
    file.parts.insert(part, r.body);
    file.partTags.insert(part, etag);
    return FakeResponse::raw(200, {}).withHeader("ETag", etag);
}

FakeResponse FakeMedia::complete(const FakeRequest &r, bool multipart)
{
    if (!m_files.contains(r.param("id")))
        return FakeResponse::error(404, "media_not_found", "This file is no longer available.");
    Stored &file = m_files[r.param("id")];
    if (multipart) {
        QByteArray whole;
        qint64 stored = 0;
        for (const QByteArray &part : std::as_const(file.parts))
            stored += part.size();
        whole.reserve(stored);
        const QJsonArray parts = r.jsonObject().value("parts").toArray();
        // The client's list must run 1, 2, 3 without gaps: for parts 1 and 3, the second entry
        // meets an expected 2 and is refused.
        int expected = 1;
        for (const QJsonValue &entry : parts) {
            const QJsonObject part = entry.toObject();
            const int number = part.value("part_number").toInt();
            if (number != expected++ || !file.parts.contains(number) ||
                part.value("etag").toString().toUtf8() != file.partTags.value(number))
                return FakeResponse::error(400, "invalid_parts", "The parts do not match.");
            whole += file.parts.value(number);
        }
        // Reached only when every listed part matched, so a refused list leaves the earlier bytes
        // alone. The parts stay stored, and completion can be repeated.
        setBytes(file, whole);
    }
    // Also catches stored parts the client left out of its list: with 25 bytes declared and parts
    // of 10 and 10 joined, 20 differs from 25 and the upload stays open.
    if (file.bytes.size() != file.declaredSize)
        return FakeResponse::error(400, "size_mismatch", "The file is incomplete.");
    file.complete = true;
    return FakeResponse::data(record(file.id));
}

FakeResponse FakeMedia::listParts(const FakeRequest &r)
{
    if (forgetMultipart || !m_files.contains(r.param("id")))
        return FakeResponse::error(404, "upload_not_found", "This upload is no longer open.");
    QJsonArray parts;
    const Stored &file = m_files[r.param("id")];
    // The map is ordered by key, so parts are listed by ascending number whatever order they
    // arrived in.
    for (auto it = file.parts.cbegin(); it != file.parts.cend(); ++it)
        parts.append(QJsonObject{{"part_number", it.key()},
                                 {"etag", QString::fromLatin1(file.partTags.value(it.key()))}});
    return FakeResponse::data(parts);
}

FakeResponse FakeMedia::fileBody(const FakeRequest &r)
{
    const Stored file = m_files.value(r.param("id"));
    if (!file.complete)
        return FakeResponse::raw(404, {});
    // A missing or non-numeric signature reads as 0, which doesn't match because the counter
    // starts at 1.
    if (r.queryItem("sig").toInt() != m_signature)
        return FakeResponse::raw(403, "expired", "text/plain");
    const qint64 size = file.bytes.size();
    const QByteArray range = r.header("Range");
    // Noted even when ranges are ignored; a request without the header adds an empty entry.
    m_ranges << range;
    int status = 200;
    qint64 first = 0;
    qint64 last = size - 1;
    FakeHeaders headers{{"Content-Type", file.mimeType.toUtf8()}, {"Accept-Ranges", "bytes"}};
    // Matches a single range with a start. Forms such as "bytes=-500" or a list of ranges don't
    // match and get the whole file with 200.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(range));
    if (!range.isEmpty() && !ignoreRanges && match.hasMatch()) {
        first = match.captured(1).toLongLong();
        // Both ends are inclusive. For 1000 bytes, "bytes=900-" gives 900 to 999, and
        // "bytes=0-4999" is clipped to 999.
        if (!match.captured(2).isEmpty())
            last = std::min(last, match.captured(2).toLongLong());
        // A start at or past the end, or an end before the start, gets 416 with the real size; an
        // empty file therefore refuses every range that matches.
        if (first >= size || last < first) {
            FakeResponse refused = FakeResponse::raw(416, {});
            return refused.withHeader("Content-Range", "bytes */" + QByteArray::number(size));
        }
        status = 206;
        headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                             QByteArray::number(last) + '/' + QByteArray::number(size)});
    }
    // For an empty file without a range, last is -1 and the length works out as 0.
    const QByteArray body = file.bytes.mid(first, last - first + 1);
    if (m_cutAfter >= 0) {
        // Taking the value resets it to -1, so one download is cut and the next runs whole. The
        // cut counts from the start of the range, and only the bytes kept are added to the served
        // total.
        const qint64 keep = std::exchange(m_cutAfter, -1);
        m_served += std::min<qint64>(keep, body.size());
        return FakeResponse().withFault(FakeFault::rawBytes(cutAnswer(status, headers, body, keep)));
    }
    m_served += body.size();
    FakeResponse answer = FakeResponse::raw(status, body, file.mimeType.toUtf8());
    for (const auto &header : headers) {
        // raw() was already given the content type; the list holds it for cutAnswer(), which
        // writes its head from the list alone.
        if (header.first != "Content-Type")
            answer.withHeader(header.first, header.second);
    }
    return answer;
}
