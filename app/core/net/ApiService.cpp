#include "core/net/ApiService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/AppConfig.h"
#include "core/config/Preferences.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiReplyGuard.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyAccessManager.h"
#include "core/net/TransferBodyDevice.h"
#include "core/storage/SignOutIncomplete.h"

#include <QCoro/QCoroNetworkReply>
#include <QtCore/QJsonDocument>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>

ApiRawAnswer ApiService::answerOf(QNetworkReply *reply, QByteArray body)
{
    ApiRawAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = std::move(body);
    answer.headers = reply->rawHeaderPairs();
    return answer;
}

namespace {

// The path rules below are plain text tests, not patterns: they run on the
// first requests of every start, and a pattern's first match would bring the
// pattern compiler in (its code and a compiled program) before the first frame.

// Whether `at` is the end of the path (a single line break may close it).
bool endsAt(const QString &path, qsizetype at)
{
    return at == path.size() || (at == path.size() - 1 && path.at(at) == QLatin1Char('\n'));
}

// Where a chat's message pages' path ("/api/v1/chats/<id>/messages", the id
// neither empty nor holding '/' or '?') ends in `path`, or -1 if it does not
// start with one.
qsizetype messagesPathEnd(const QString &path)
{
    static const QLatin1String chats("/api/v1/chats/");
    static const QLatin1String messages("/messages");
    if (!path.startsWith(chats))
        return -1;
    qsizetype idEnd = chats.size();
    while (idEnd < path.size() && path.at(idEnd) != QLatin1Char('/') && path.at(idEnd) != QLatin1Char('?'))
        ++idEnd;
    if (idEnd == chats.size() || !QStringView(path).sliced(idEnd).startsWith(messages))
        return -1;
    return idEnd + messages.size();
}

// GET answers whose callers read the body themselves, once, with the records'
// reader (their "data" and "meta" stay undefined): the drive's listing pages,
// which run to a thousand entries. Refusals and offline copies come as for
// every other request.
bool readsOwnBody(const QString &path)
{
    static const QLatin1String drive("/api/v1/drive/");
    if (!path.startsWith(drive))
        return false;
    for (const QLatin1String page :
         {QLatin1String("items"), QLatin1String("shared-with-me"), QLatin1String("chat-files")}) {
        const qsizetype end = drive.size() + page.size();
        if (QStringView(path).sliced(drive.size()).startsWith(page) &&
            (endsAt(path, end) || path.at(end) == QLatin1Char('?')))
            return true;
    }
    return false;
}

// The envelope's "data" and "meta" when the body is a JSON object.
ApiAnswer envelopeOf(const QByteArray &body)
{
    ApiAnswer answer;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return answer;
    const QJsonObject o = doc.object();
    answer.data = o.value(QStringLiteral("data"));
    answer.meta = o.value(QStringLiteral("meta"));
    return answer;
}

QString jsonText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

QByteArray ApiRawAnswer::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

ApiService::ApiService(std::shared_ptr<ApiTokenSource> tokens, QObject *parent)
    : QObject(parent), m_tokens(std::move(tokens))
{
    m_client = makeClient();
}

ApiService::~ApiService() = default;

QString ApiService::baseUrl() const
{
    return m_baseUrl.isEmpty() ? AppConfig::apiBaseUrl() : m_baseUrl;
}

QUrl ApiService::resolve(const QString &path) const
{
    return QUrl(baseUrl() + path, QUrl::TolerantMode);
}

QNetworkAccessManager *ApiService::makeClient()
{
    QNetworkAccessManager *client = NetworkFactory::instance().createManager(this);
    // A redirect may follow only within the same origin: the access token
    // must never travel to another host.
    client->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return client;
}

void ApiService::resetConnections()
{
    QPointer<QNetworkAccessManager> old = m_client;
    m_client = makeClient();
    if (!old)
        return;
    // Requests still running on the old client end as unreachable; their
    // callers own the replies, so only abort them here. Not from inside this
    // call: a caller woken by the abort would run on under whoever changed
    // the route (the proxy screen's save), and with the new route already in
    // force that crashed in Qt's network code. The old client goes after
    // its replies have ended.
    const auto replies = old->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        QTimer::singleShot(0, reply, &QNetworkReply::abort);
    QTimer::singleShot(0, old, [old] { old->deleteLater(); });
}

std::optional<ApiException> ApiService::takeBannedError()
{
    std::optional<ApiException> banned = std::move(m_bannedError);
    m_bannedError.reset();
    return banned;
}

QString ApiService::installId()
{
    static const QString key = QStringLiteral("install_id");
    auto settings = Preferences::open();
    const std::optional<QString> stored = Preferences::readString(*settings, key);
    if (stored && !stored->isEmpty())
        return *stored;
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString id = QString::fromLatin1(bytes.toHex());
    settings->setValue(key, id);
    Preferences::flush(*settings, QStringLiteral("api"));
    return id;
}

std::optional<QByteArray> ApiService::encodeBody(const QJsonValue &body)
{
    if (body.isUndefined())
        return std::nullopt;
    if (body.isObject())
        return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    if (body.isArray())
        return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    // A scalar body: wrap it in a list and take the element's text.
    const QByteArray list = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

// --- sending -------------------------------------------------------------------------

namespace {

// Qt sends a request again by itself when a kept-alive connection drops
// before the answer. Only requests that may run twice get that.
bool mayBeRepeated(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

// How many time limits a request may wait for a free connection before it
// is given up unsent.
constexpr int kQueuedLimitFactor = 4;

// An answer that an unlock token opened (a password-protected share) is never
// kept, nor stood in for: its copy would sit under the bare address, where a
// visit without the password would find it.
bool keptOffline(const ApiRequestOptions &options)
{
    return std::none_of(options.extraHeaders.cbegin(), options.extraHeaders.cend(), [](const auto &header) {
        return header.first.compare("X-Unlock-Token", Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QCoro::Task<ApiRawAnswer> ApiService::send(QNetworkRequest request, QByteArray method, QByteArray body)
{
    if (!m_client)
        m_client = makeClient();
    QNetworkReply *sent = nullptr;
    if (mayBeRepeated(method) && body.isEmpty()) {
        // No body device at all: behind an empty one Qt sends the head
        // without telling the reply, and the request would never be seen to
        // leave.
        sent = m_client->sendCustomRequest(request, method);
    } else if (mayBeRepeated(method)) {
        sent = m_client->sendCustomRequest(request, method, body);
    } else {
        // A body that can be handed over once only: when the connection
        // drops, Qt cannot rewind it and the request fails instead of going
        // out a second time (a renewal sent twice burns its refresh token, a
        // message sent twice is posted twice). The caller decides.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *once = new TransferBodyDevice(body, {});
        sent = m_client->sendCustomRequest(request, method, once);
        once->setParent(sent);
    }
    ApiReplyGuard reply(sent);
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QNetworkReply *raw = reply.get();
    connect(&limit, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    // The limit runs from when the request leaves, not from when it was
    // made: one queued behind others for a free connection has not been
    // sent yet. A request never seen to leave is still bounded, by a longer
    // wait.
    limit.start(m_requestTimeout * kQueuedLimitFactor);
    bool leftAlready = false;
    const auto left = [&limit, &leftAlready, this] {
        if (std::exchange(leftAlready, true))
            return;
        limit.start(m_requestTimeout);
    };
    // (Opening a connection is timed apart; Qt may tell the opening to a
    // request other than the one the new connection then carries.)
    // The client follows which requests it carries: a write with an empty
    // body gives no sign of its own when it goes out.
    if (ProxyAccessManager::hasLeft(raw))
        left();
    if (auto *client = qobject_cast<ProxyAccessManager *>(raw->manager()))
        connect(client, &ProxyAccessManager::requestLeft, &limit, [raw, left](QNetworkReply *reply) {
            if (reply == raw)
                left();
        });
    connect(raw, &QNetworkReply::requestSent, &limit, left);
    connect(raw, &QNetworkReply::uploadProgress, &limit, [left](qint64 sent, qint64) {
        if (sent > 0)
            left();
    });
    connect(raw, &QNetworkReply::metaDataChanged, &limit, left);
    co_await raw;
    limit.stop();
    if (timedOut || ApiReplyGuard::transportFailed(raw))
        throw ApiException::unreachable();
    co_return answerOf(raw, raw->readAll());
}

QCoro::Task<ApiService::Binding> ApiService::bind(QString userId)
{
    QPointer<ApiService> self(this);
    const std::optional<ApiAccountTokens> account = co_await m_tokens->account(userId);
    Binding binding;
    // Gone meanwhile: the caller sends nothing.
    if (!self || !account)
        co_return binding;
    binding.userId = account->userId;
    binding.accessToken = account->accessToken;
    if (m_cache && m_cache->userId() == account->userId)
        binding.cache = m_cache;
    co_return binding;
}

QCoro::Task<std::optional<ApiService::Binding>> ApiService::rebind(Binding binding)
{
    if (binding.userId.isEmpty())
        co_return std::nullopt;
    Binding again = co_await bind(binding.userId);
    if (again.userId.isEmpty())
        co_return std::nullopt;
    again.cache = binding.cache;
    co_return again;
}

QCoro::Task<ApiRawAnswer> ApiService::rawRequest(QByteArray method, QString path,
                                                 std::optional<QByteArray> body, Headers extraHeaders,
                                                 QString accessToken)
{
    QNetworkRequest request(resolve(path));
    request.setRawHeader("Content-Type", "application/json");
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    for (const QPair<QByteArray, QByteArray> &header : extraHeaders)
        request.setRawHeader(header.first, header.second);
    ApiRawAnswer answer = co_await send(request, method, body.value_or(QByteArray()));
    co_return answer;
}

QCoro::Task<ApiAnswer> ApiService::request(QByteArray method, QString path,
                                           std::optional<QByteArray> jsonBody, Options options)
{
    QPointer<ApiService> self(this);
    const Binding binding = co_await bind(QString());
    // The client may be gone by now (its owner ended); then nothing is sent.
    if (!self)
        throw ApiException::unreachable();
    ApiAnswer answer = co_await requestBound(method, path, jsonBody, options, binding);
    co_return answer;
}

QCoro::Task<ApiAnswer> ApiService::requestBound(QByteArray method, QString path,
                                                std::optional<QByteArray> jsonBody, Options options,
                                                Binding binding)
{
    QPointer<ApiService> self(this);
    std::optional<ApiRawAnswer> raw;
    std::optional<ApiException> failure;
    try {
        raw = co_await rawRequest(method, path, jsonBody, options.extraHeaders, binding.accessToken);
    } catch (const ApiException &e) {
        failure = e;
    }
    if (!self)
        throw failure.value_or(ApiException::unreachable());
    if (failure) {
        const std::optional<QJsonValue> copy =
            keptOffline(options) ? co_await offlineCopy(method, path, *failure, binding.cache) : std::nullopt;
        if (copy) {
            ApiAnswer offline;
            offline.data = *copy;
            offline.cache = binding.cache;
            co_return offline;
        }
        throw *failure;
    }

    if (raw->status == 401 && options.allowRefresh) {
        const bool renewed = co_await tryRefresh(binding.userId);
        std::optional<Binding> renewedBinding;
        if (self && renewed)
            renewedBinding = co_await rebind(binding);
        if (!self)
            throw ApiException::unreachable();
        if (renewedBinding) {
            Options repeat = options;
            repeat.allowRefresh = false;
            ApiAnswer repeated = co_await requestBound(method, path, jsonBody, repeat, *renewedBinding);
            co_return repeated;
        }
    }
    if (raw->status == 204) {
        ApiAnswer none;
        none.cache = binding.cache;
        co_return none;
    }
    if (raw->status >= 200 && raw->status < 300 && method == "GET" && readsOwnBody(path)) {
        ApiAnswer answer;
        answer.text = raw->body;
        answer.cache = binding.cache;
        if (keptOffline(options) && worthCaching(path) && binding.cache) {
            // The copy takes the envelope's data from the body off the UI thread.
            runDetached(binding.cache->writeDataOf(path, raw->body), QStringLiteral("api cache"),
                        QStringLiteral("write failed"));
        }
        co_return answer;
    }
    if (raw->status >= 200 && raw->status < 300) {
        ApiAnswer answer = envelopeOf(raw->body);
        answer.text = raw->body;
        answer.cache = binding.cache;
        if (method == "GET" && keptOffline(options) && worthCaching(path))
            writeCopy(binding.cache, path, answer.data);
        co_return answer;
    }
    throw ApiException::fromAnswer(raw->status, raw->body, raw->header("retry-after"));
}

QCoro::Task<ApiAnswer> ApiService::get(QString path, Options options)
{
    return request("GET", std::move(path), std::nullopt, std::move(options));
}

QCoro::Task<ApiAnswer> ApiService::post(QString path, QJsonValue body, Options options)
{
    return request("POST", std::move(path), encodeBody(body), std::move(options));
}

QCoro::Task<ApiAnswer> ApiService::put(QString path, QJsonValue body, Options options)
{
    return request("PUT", std::move(path), encodeBody(body), std::move(options));
}

QCoro::Task<ApiAnswer> ApiService::patch(QString path, QJsonValue body, Options options)
{
    return request("PATCH", std::move(path), encodeBody(body), std::move(options));
}

QCoro::Task<ApiAnswer> ApiService::remove(QString path, QJsonValue body, Options options)
{
    return request("DELETE", std::move(path), encodeBody(body), std::move(options));
}

QCoro::Task<QJsonObject> ApiService::dataObject(QByteArray method, QString path,
                                                std::optional<QByteArray> body)
{
    const ApiAnswer answer = co_await request(method, path, body);
    if (!answer.data.isObject())
        throw ApiException::invalidResponse(200);
    co_return answer.data.toObject();
}

// --- pages -----------------------------------------------------------------------------

QCoro::Task<ApiService::PageJson> ApiService::requestPageJson(QString path, bool allowRefresh)
{
    QPointer<ApiService> self(this);
    const Binding binding = co_await bind(QString());
    if (!self)
        throw ApiException::unreachable();
    PageJson page = co_await requestPageBound(path, allowRefresh, binding);
    co_return page;
}

QCoro::Task<ApiAnswer> ApiService::requestPageText(QString path)
{
    QPointer<ApiService> self(this);
    const Binding binding = co_await bind(QString());
    if (!self)
        throw ApiException::unreachable();
    PageJson page = co_await requestPageBound(path, true, binding, true);
    ApiAnswer answer;
    answer.cache = binding.cache;
    if (page.fromCopy) {
        answer.data = page.items;
        answer.meta = page.meta;
    } else {
        answer.text = std::move(page.text);
    }
    co_return answer;
}

QCoro::Task<ApiService::PageJson> ApiService::requestPageBound(QString path, bool allowRefresh,
                                                               Binding binding, bool leaveUnread)
{
    QPointer<ApiService> self(this);
    std::optional<ApiRawAnswer> raw;
    std::optional<ApiException> failure;
    try {
        raw = co_await rawRequest("GET", path, std::nullopt, {}, binding.accessToken);
    } catch (const ApiException &e) {
        failure = e;
    }
    if (!self)
        throw failure.value_or(ApiException::unreachable());
    if (failure) {
        const std::optional<QJsonValue> copy = co_await offlineCopy("GET", path, *failure, binding.cache);
        const QJsonObject stored = copy ? copy->toObject() : QJsonObject();
        const QJsonValue items = stored.value(QStringLiteral("data"));
        if (!copy || !copy->isObject() || !items.isArray())
            throw *failure;
        PageJson offline;
        offline.items = items.toArray();
        offline.meta = stored.value(QStringLiteral("meta"));
        offline.fromCopy = true;
        for (const QJsonValue &storedItem : std::as_const(offline.items))
            if (!storedItem.isObject())
                throw *failure;
        co_return offline;
    }

    if (raw->status == 401 && allowRefresh) {
        const bool renewed = co_await tryRefresh(binding.userId);
        std::optional<Binding> renewedBinding;
        if (self && renewed)
            renewedBinding = co_await rebind(binding);
        if (!self)
            throw ApiException::unreachable();
        if (renewedBinding) {
            PageJson repeated = co_await requestPageBound(path, false, *renewedBinding, leaveUnread);
            co_return repeated;
        }
    }
    if (raw->status < 200 || raw->status >= 300)
        throw ApiException::fromPageAnswer(raw->status, raw->body);

    if (leaveUnread) {
        PageJson page;
        page.text = raw->body;
        if (worthCaching(path) && binding.cache) {
            // The copy reads the page from the body off the UI thread.
            runDetached(binding.cache->writePageOf(path, raw->body), QStringLiteral("api cache"),
                        QStringLiteral("write failed"));
        }
        co_return page;
    }
    const ApiAnswer envelope = envelopeOf(raw->body);
    if (!envelope.data.isArray())
        throw ApiException::invalidResponse(raw->status);
    PageJson page;
    page.items = envelope.data.toArray();
    for (const QJsonValue &item : std::as_const(page.items))
        if (!item.isObject())
            throw ApiException::invalidResponse(raw->status);
    if (envelope.meta.isObject())
        page.meta = envelope.meta;
    if (worthCaching(path)) {
        QJsonObject copy;
        copy.insert(QStringLiteral("data"), page.items);
        copy.insert(QStringLiteral("meta"), page.meta.isObject() ? page.meta : QJsonValue(QJsonValue::Null));
        writeCopy(binding.cache, path, copy);
    }
    co_return page;
}

// --- token renewal ---------------------------------------------------------------------

QCoro::Task<bool> ApiService::tryRefresh(QString userId)
{
    // Without an account there is no refresh token to renew with.
    if (userId.isEmpty())
        co_return false;
    // Every request of this account that met a 401 while its renewal runs
    // waits for that one.
    // A named function: GCC 12 destroys a temporary of a co_await expression twice.
    const std::function<QCoro::Task<bool>()> renew = [this, userId]() { return doRefresh(userId); };
    const bool renewed = co_await m_refreshing[userId].run(renew);
    co_return renewed;
}

QCoro::Task<bool> ApiService::doRefresh(QString userId)
{
    QPointer<ApiService> self(this);
    // The id and the refresh token in one read: the tokens of one account.
    const std::optional<ApiAccountTokens> account = co_await m_tokens->account(userId);
    if (!self || !account || account->refreshToken.isEmpty())
        co_return false;

    QNetworkRequest renewal(resolve(QStringLiteral("/api/v1/auth/refresh")));
    renewal.setRawHeader("Content-Type", "application/json");
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), account->refreshToken}})
            .toJson(QJsonDocument::Compact);
    const ApiRawAnswer answer = co_await send(renewal, "POST", body);
    if (!self)
        co_return false;

    if (answer.status == 200) {
        const QJsonObject data = envelopeOf(answer.body).data.toObject();
        const QString access = jsonText(data, "access_token");
        const QString refresh = jsonText(data, "refresh_token");
        if (access.isEmpty() || refresh.isEmpty())
            throw ApiException::invalidResponse(answer.status);
        co_await m_tokens->store(userId, access, refresh);
        co_return true;
    }
    if (answer.status == 401 || answer.status == 403) {
        std::optional<ApiException> banned = bannedErrorOf(answer);
        // Signing out an account that is gone already ends nothing: ending
        // the session again would only bring the next account to the same
        // point.
        bool ended = true;
        try {
            ended = co_await m_tokens->signOut(userId);
        } catch (const SignOutIncomplete &error) {
            logLine(QStringLiteral("api"),
                    QStringLiteral("signed out, but the keyring still holds the account"), error.toString());
        }
        if (!self || !ended)
            co_return false;
        if (banned)
            m_bannedError = std::move(banned);
        emit sessionEnded();
        co_return false;
    }
    co_return false;
}

std::optional<ApiException> ApiService::bannedErrorOf(const ApiRawAnswer &answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    const QJsonValue error = doc.isObject() ? doc.object().value(QStringLiteral("error")) : QJsonValue();
    if (!error.isObject() ||
        error.toObject().value(QStringLiteral("code")).toString() != ApiException::kAccountBanned)
        return std::nullopt;
    const QJsonObject e = error.toObject();
    const QString message = jsonText(e, "message");
    const QJsonValue details = e.value(QStringLiteral("details"));
    return ApiException(
        answer.status, ApiException::kAccountBanned,
        message.isEmpty() ? ApiException::defaultMessage(ApiException::kAccountBanned) : message,
        std::nullopt, details.isObject() ? std::optional<QJsonObject>(details.toObject()) : std::nullopt);
}

// --- offline copies --------------------------------------------------------------------

bool ApiService::worthCaching(const QString &path)
{
    if (path.contains(QLatin1String("cursor=")))
        return false;
    if (path == QLatin1String("/api/v1/users/me") || path == QLatin1String("/api/v1/chats"))
        return true;
    // A chat's first page of messages, or of one topic's.
    if (const qsizetype end = messagesPathEnd(path); end >= 0) {
        if (endsAt(path, end))
            return true;
        static const QLatin1String topic("?topic_id=");
        const QStringView rest = QStringView(path).sliced(end);
        if (rest.startsWith(topic) && rest.size() > topic.size() && !rest.contains(QLatin1Char('&')))
            return true;
    }
    return answersOffline(path);
}

bool ApiService::answersOffline(const QString &path)
{
    static const QLatin1String neverOffline[] = {
        QLatin1String("cursor="), QLatin1String("?q="),     QLatin1String("&q="),
        QLatin1String("/search"), QLatin1String("/auth/"),  QLatin1String("/otp"),
        QLatin1String("/qr"),     QLatin1String("/turn"),   QLatin1String("/livekit"),
        QLatin1String("/token"),  QLatin1String("/upload"), QLatin1String("/media/")};
    if (path == QLatin1String("/api/v1/chats") || path == QLatin1String("/api/v1/users/me"))
        return false;
    if (messagesPathEnd(path) >= 0)
        return false;
    if (path.startsWith(QLatin1String("/api/v1/to-device")))
        return false;
    // Call records carry media-room access tokens and the ICE list carries
    // relay credentials: secrets are never kept on disk.
    if (path.startsWith(QLatin1String("/api/v1/calls/")))
        return false;
    for (const QLatin1String part : neverOffline) {
        if (path.contains(part))
            return false;
    }
    return true;
}

QCoro::Task<std::optional<QJsonValue>> ApiService::offlineCopy(QByteArray method, QString path,
                                                               const ApiException &error,
                                                               std::shared_ptr<ApiCache> cache)
{
    if (error.code() != ApiException::kNetworkUnavailable || method != "GET" || !answersOffline(path))
        co_return std::nullopt;
    if (!cache)
        co_return std::nullopt;
    std::optional<QJsonValue> copy = co_await cache->read(path);
    co_return copy;
}

void ApiService::writeCopy(const std::shared_ptr<ApiCache> &cache, const QString &path,
                           const QJsonValue &value)
{
    if (!cache)
        return;
    // Not awaited: a copy that cannot be written never fails the request.
    runDetached(cache->write(path, value), QStringLiteral("api cache"), QStringLiteral("write failed"));
}

QJsonObject ApiService::keptMessage(const ApiAnswer &answer)
{
    if (!answer.data.isObject())
        throw ApiException::invalidResponse(200);
    const QJsonObject message = answer.data.toObject();
    // Into the copies of the account the answer came for, whichever is active now.
    if (const std::shared_ptr<ApiCache> &cache = answer.cache)
        runDetached(cache->upsertMessage(message), QStringLiteral("api cache"),
                    QStringLiteral("upsert failed"));
    return message;
}

QCoro::Task<QString> ApiService::getWsTicket()
{
    const ApiAnswer answer = co_await post(QStringLiteral("/api/v1/ws/ticket"));
    const QJsonValue ticket = answer.data.toObject().value(QStringLiteral("ticket"));
    if (!ticket.isString())
        throw ApiException::invalidResponse(200);
    co_return ticket.toString();
}
