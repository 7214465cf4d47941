#pragma once

#include "core/SharedResult.h"
#include "core/net/ApiDecodeError.h"
#include "core/net/ApiException.h"
#include "core/net/ApiPath.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/ChatSync.h"
#include "core/net/Page.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QNetworkAccessManager>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ApiCache;
class QNetworkReply;
class QNetworkRequest;
class TransferBodyDevice;

// The answer of a request: the envelope's "data" (undefined when there was
// none, e.g. 204) and its "meta".
struct ApiAnswer {
    QJsonValue data = QJsonValue::Undefined;
    QJsonValue meta = QJsonValue::Undefined;
    // The body as the server wrote it (empty for offline copies and 204s),
    // for answers whose key order matters to the caller.
    QByteArray text;
    // The offline copies of the account the request was sent for (none when
    // it has none attached); what the answer changes is kept there.
    std::shared_ptr<ApiCache> cache;
};

// How one request goes: whether a 401 may renew the token, and headers to
// add (an entry replaces an earlier header of the same name).
struct ApiRequestOptions {
    bool allowRefresh = true;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
};

// One HTTP exchange as it came back, before any envelope is read.
struct ApiRawAnswer {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
};

// The one client of the server's JSON REST interface. Every operation builds a
// path, an optional JSON body and optional headers and goes through one
// request path: headers and the access token, a time limit, one shared token
// renewal for any number of 401 answers, the success envelope, ApiException
// for everything else, and offline copies of selected GET answers.
class ApiService : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    using Options = ApiRequestOptions;

    explicit ApiService(std::shared_ptr<ApiTokenSource> tokens, QObject *parent = nullptr);
    ~ApiService() override;

    // --- configuration -------------------------------------------------------------
    // The API origin; AppConfig's unless set (tests, staging).
    QString baseUrl() const;
    void setBaseUrl(const QString &origin) { m_baseUrl = origin; }
    // The limit of one whole exchange (30 seconds).
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds limit) { m_requestTimeout = limit; }
    // How long an upload body may go without the connection taking a slice.
    std::chrono::milliseconds uploadStallTimeout() const { return m_uploadStallTimeout; }
    void setUploadStallTimeout(std::chrono::milliseconds limit) { m_uploadStallTimeout = limit; }

    // The offline copies of the signed-in account; the chat store attaches and
    // detaches them.
    std::shared_ptr<ApiCache> cache() const { return m_cache; }
    void setCache(std::shared_ptr<ApiCache> cache) { m_cache = std::move(cache); }

    // Set when a refused renewal carried "account_banned"; the session-end
    // handler takes it (and so clears it).
    const std::optional<ApiException> &bannedError() const { return m_bannedError; }
    std::optional<ApiException> takeBannedError();

    ApiTokenSource &tokens() const { return *m_tokens; }
    QNetworkAccessManager *client() const { return m_client; }
    // A new HTTP client in place of the old one, which is closed (its requests
    // still in flight fail as unreachable). After a change of the proxy.
    void resetConnections();

    // The install id: 32 lower-case hex digits, made once and kept in the
    // preferences store under "install_id".
    static QString installId();

    // --- the common request path ---------------------------------------------------
    // The answer's "data" and "meta"; raises ApiException.
    QCoro::Task<ApiAnswer> request(QByteArray method, QString path,
                                   std::optional<QByteArray> jsonBody = std::nullopt, Options options = {});
    QCoro::Task<ApiAnswer> get(QString path, Options options = {});
    QCoro::Task<ApiAnswer> post(QString path, QJsonValue body = QJsonValue::Undefined, Options options = {});
    QCoro::Task<ApiAnswer> put(QString path, QJsonValue body = QJsonValue::Undefined, Options options = {});
    QCoro::Task<ApiAnswer> patch(QString path, QJsonValue body = QJsonValue::Undefined, Options options = {});
    QCoro::Task<ApiAnswer> remove(QString path, QJsonValue body = QJsonValue::Undefined,
                                  Options options = {});
    // The JSON text of a body (undefined gives none).
    static std::optional<QByteArray> encodeBody(const QJsonValue &body);

    // The GET of one page of a list endpoint. A record that cannot be built
    // (or a "data" that is not a list of objects) raises "invalid_response".
    template <typename T>
    QCoro::Task<Page<T>> requestPage(QString path, std::function<T(const QJsonObject &)> build,
                                     bool allowRefresh = true);
    // The same GET for a caller that reads the page itself, once, with the
    // records' flat reader: the answer's text as the server wrote it, data
    // and meta left undefined. An offline copy has no text and gives its
    // "data" list and "meta" instead. Refusals and copies as requestPage.
    QCoro::Task<ApiAnswer> requestPageText(QString path);

    // What changed in a chat after a sequence.
    template <typename M>
    QCoro::Task<ChatSync<M>> syncChat(QString chatId, qint64 afterSequence,
                                      std::optional<QString> changedSince,
                                      std::function<M(const QJsonObject &)> build);

    // For endpoints whose answer is one stored message: hands it to the
    // offline copies of the account it was sent for (not awaited) and gives
    // the object to build the record from. A non-object answer raises
    // "invalid_response".
    static QJsonObject keptMessage(const ApiAnswer &answer);

    // POST "/api/v1/ws/ticket": the one-time ticket of the event socket.
    QCoro::Task<QString> getWsTicket();

    // --- upload and download transport ---------------------------------------------
    struct UploadRequest {
        QString mimeType;
        qint64 fileSize = 0;
        std::optional<QString> fileName;
        std::optional<QString> purpose;
        bool asFile = false;
        std::optional<QString> audioKind;
        std::optional<double> durationSeconds;
        std::optional<QString> secretChatId;
    };
    using CancelTest = std::function<bool()>;
    using SentListener = std::function<void(qint64)>;

    QCoro::Task<QJsonObject> requestUpload(UploadRequest upload);
    QCoro::Task<QJsonObject> requestMultipartUpload(UploadRequest upload);
    QCoro::Task<> putUploadBytes(QString address, QByteArray bytes, QString contentType,
                                 CancelTest isCancelled = {}, SentListener onSent = {});
    // The part's ETag as received.
    QCoro::Task<QString> putUploadPart(QString address, QByteArray bytes, CancelTest isCancelled = {},
                                       SentListener onSent = {});
    // A part read from the file as the connection sends it. Raises
    // std::runtime_error when the file cannot supply the window.
    struct FileWindow {
        QString path;
        qint64 offset = 0;
        qint64 length = 0;
    };
    QCoro::Task<QString> putUploadPart(QString address, FileWindow window, CancelTest isCancelled = {},
                                       SentListener onSent = {});
    // The "data" object of the stored media record.
    QCoro::Task<QJsonObject> completeUpload(QString mediaId);
    QCoro::Task<QString> multipartPartUrl(QString mediaId, int partNumber);
    QCoro::Task<QJsonArray> listMultipartParts(QString mediaId);
    QCoro::Task<QJsonObject> completeMultipartUpload(QString mediaId, QList<QPair<int, QString>> parts);
    QCoro::Task<> abortMultipartUpload(QString mediaId);
    // Reads the media record, then writes its file into filePath; a body
    // longer than maxBytes (when not negative) is cut off and fails.
    QCoro::Task<> downloadMediaTo(QString mediaId, QString filePath, qint64 maxBytes = -1);
    // The written file "gif-<id>.mp4|gif" in folder.
    QCoro::Task<QString> downloadGif(QString gifId, QString url, QString mp4Url, QString folder,
                                     bool wantMp4);

    // --- which answers have offline copies ----------------------------------------
    static bool worthCaching(const QString &path);
    static bool answersOffline(const QString &path);

signals:
    // A refused renewal removed the account.
    void sessionEnded();
    // A single-piece upload body of this many bytes was accepted.
    void bytesUploaded(qint64 bytes);

private:
    struct PageJson {
        QJsonArray items;
        QJsonValue meta;
        bool fromCopy = false;
        // The body, when the caller reads it itself (items and meta stay empty).
        QByteArray text;
    };

    // Who a request acts for, fixed when it is sent: the account, its access
    // token and that account's offline copies (none when the attached cache
    // belongs to another account). An answer that arrives after a switch of
    // accounts still renews, repeats and is kept for the account it was for.
    // Empty texts: no account, no token.
    struct Binding {
        QString userId;
        QString accessToken;
        std::shared_ptr<ApiCache> cache;
    };

    // The active account (empty) or the account with this user id.
    QCoro::Task<Binding> bind(QString userId);
    QCoro::Task<ApiAnswer> requestBound(QByteArray method, QString path, std::optional<QByteArray> jsonBody,
                                        Options options, Binding binding);
    QCoro::Task<ApiRawAnswer> rawRequest(QByteArray method, QString path, std::optional<QByteArray> body,
                                         Headers extraHeaders, QString accessToken);
    QCoro::Task<ApiRawAnswer> send(QNetworkRequest request, QByteArray method, QByteArray body);
    QCoro::Task<PageJson> requestPageJson(QString path, bool allowRefresh);
    QCoro::Task<PageJson> requestPageBound(QString path, bool allowRefresh, Binding binding,
                                           bool leaveUnread = false);
    // The same account with its tokens as stored now (after a renewal) and the
    // offline copies of the first binding; none when the account is gone.
    QCoro::Task<std::optional<Binding>> rebind(Binding binding);
    QCoro::Task<bool> tryRefresh(QString userId);
    QCoro::Task<bool> doRefresh(QString userId);
    QCoro::Task<std::optional<QJsonValue>>
    offlineCopy(QByteArray method, QString path, const ApiException &error, std::shared_ptr<ApiCache> cache);
    static void writeCopy(const std::shared_ptr<ApiCache> &cache, const QString &path,
                          const QJsonValue &value);
    static std::optional<ApiException> bannedErrorOf(const ApiRawAnswer &answer);
    // Takes the body (made for this request, not yet parented).
    QCoro::Task<ApiRawAnswer> sendBody(QString address, TransferBodyDevice *body, SentListener onSent,
                                       Headers headers);
    QCoro::Task<QString> putPartBody(QString address, TransferBodyDevice *body, SentListener onSent);
    QCoro::Task<QJsonObject> dataObject(QByteArray method, QString path,
                                        std::optional<QByteArray> body = std::nullopt);
    QNetworkAccessManager *makeClient();
    static ApiRawAnswer answerOf(QNetworkReply *reply, QByteArray body);
    QUrl resolveAddress(const QString &address) const;
    QUrl resolve(const QString &path) const;

    std::shared_ptr<ApiTokenSource> m_tokens;
    QPointer<QNetworkAccessManager> m_client;
    std::shared_ptr<ApiCache> m_cache;
    std::optional<ApiException> m_bannedError;
    // One renewal at a time per account, shared by its requests.
    std::map<QString, SharedResult<bool>> m_refreshing;
    QString m_baseUrl;
    std::chrono::milliseconds m_requestTimeout{30000};
    std::chrono::milliseconds m_uploadStallTimeout{30000};
};

template <typename T>
QCoro::Task<Page<T>> ApiService::requestPage(QString path, std::function<T(const QJsonObject &)> build,
                                             bool allowRefresh)
{
    PageJson json = co_await requestPageJson(path, allowRefresh);
    try {
        co_return buildPage<T>(json.items, json.meta, build, !json.fromCopy);
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &) {
        // A record the server sent in a shape we cannot read: a clear error
        // for the screen, never a crash or an unknown exception type.
        throw ApiException::invalidResponse(200);
    }
}

template <typename M>
QCoro::Task<ChatSync<M>> ApiService::syncChat(QString chatId, qint64 afterSequence,
                                              std::optional<QString> changedSince,
                                              std::function<M(const QJsonObject &)> build)
{
    QString path = QStringLiteral("/api/v1/chats/") + ApiPath::segment(chatId) +
                   QStringLiteral("/sync?after_sequence=") + QString::number(afterSequence);
    if (changedSince)
        path += QStringLiteral("&changed_since=") + ApiPath::queryComponent(*changedSince);
    const ApiAnswer answer = co_await get(path);
    try {
        if (!answer.data.isObject())
            throw ApiDecodeError(QStringLiteral("chat sync: data is not an object"));
        co_return ChatSync<M>::fromJson(answer.data.toObject(), build);
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &) {
        throw ApiException::invalidResponse(200);
    }
}
