/*
 * Builds the exception for a failed request, either from a code the client picks or from the
 * server's JSON error envelope. The named factories go through ofCode() with a fixed text;
 * fromAnswer() and fromPageAnswer() share fromEnvelope() and differ in fallback text and in
 * whether Retry-After is read. All of them end in the constructor, which has the last word on the
 * text: for the rate-limit codes it replaces the given message with a sentence built from the
 * details.
 */
#include "core/net/ApiException.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

#include <cmath>

const QString ApiException::kNetworkUnavailable = QStringLiteral("network_unavailable");
const QString ApiException::kUnknownError = QStringLiteral("unknown_error");
const QString ApiException::kInvalidResponse = QStringLiteral("invalid_response");
const QString ApiException::kAccountBanned = QStringLiteral("account_banned");
const QString ApiException::kMediaNotFound = QStringLiteral("media_not_found");
const QString ApiException::kDownloadFailed = QStringLiteral("download_failed");
const QString ApiException::kUploadFailed = QStringLiteral("upload_failed");
const QString ApiException::kGifDownloadFailed = QStringLiteral("gif_download_failed");
const QString ApiException::kPageDefaultMessage = QStringLiteral("Something went wrong.");

ApiException::ApiException(int status, QString code, QString message, std::optional<QString> field,
                           std::optional<QJsonObject> details, std::optional<std::chrono::seconds> retryAfter)
    : m_status(status)
    , m_code(std::move(code))
    , m_field(std::move(field))
    , m_details(std::move(details))
    , m_retryAfter(retryAfter)
{
    // Reads the members because the code and details parameters have been moved from.
    m_message = rateLimitMessage(m_code, m_details).value_or(message);
    // toString() uses the final message, so this comes last.
    m_what = toString().toUtf8();
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1, %2): %3").arg(m_status).arg(m_code, m_message);
}

// Codes without a text of their own, unknown_error among them, get the last sentence.
QString ApiException::defaultMessage(const QString &code)
{
    if (code == kNetworkUnavailable)
        return QStringLiteral("Can't reach the server. Check your connection and try again.");
    if (code == kInvalidResponse)
        return QStringLiteral("The server's answer couldn't be read. Please try again.");
    if (code == kAccountBanned)
        return QStringLiteral("This account has been banned.");
    if (code == kMediaNotFound)
        return QStringLiteral("This file is no longer available.");
    if (code == kDownloadFailed)
        return QStringLiteral("Couldn't download this file. Please try again.");
    if (code == kUploadFailed)
        return QStringLiteral("Upload failed. Please try again.");
    if (code == kGifDownloadFailed)
        return QStringLiteral("Couldn't download that GIF. Please try again.");
    return QStringLiteral("Something went wrong. Please try again.");
}

ApiException ApiException::unreachable()
{
    return ofCode(0, kNetworkUnavailable);
}

ApiException ApiException::invalidResponse(int status)
{
    return ofCode(status, kInvalidResponse);
}

ApiException ApiException::ofCode(int status, const QString &code)
{
    return ApiException(status, code, defaultMessage(code));
}

// "120" gives 120 seconds and "0" a valid zero, while "-5", a date or an empty header gives
// nothing.
std::optional<std::chrono::seconds> ApiException::parseRetryAfter(const QByteArray &header)
{
    const QByteArray text = header.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // A leading "+" or "-" is accepted by toLongLong; anything else (a date, a
    // fraction) fails the parse.
    const qint64 seconds = text.toLongLong(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

ApiException ApiException::fromAnswer(int status, const QByteArray &body, const QByteArray &retryAfterHeader)
{
    return fromEnvelope(status, body, defaultMessage(kUnknownError), parseRetryAfter(retryAfterHeader));
}

ApiException ApiException::fromPageAnswer(int status, const QByteArray &body)
{
    return fromEnvelope(status, body, kPageDefaultMessage, std::nullopt);
}

// Three outcomes: no error member, or a body that is not a JSON object, gives unknown_error with
// the fallback text; an error of the wrong shape gives invalid_response; otherwise the members are
// used, with fallbacks for a missing code or message.
ApiException ApiException::fromEnvelope(int status, const QByteArray &body, const QString &defaultText,
                                        std::optional<std::chrono::seconds> retryAfter)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Starts as null, so a body that is not an object takes the branch for a missing error.
    QJsonValue error;
    if (doc.isObject())
        error = doc.object().value(QStringLiteral("error"));
    if (error.isUndefined() || error.isNull())
        return ApiException(status, kUnknownError, defaultText, std::nullopt, std::nullopt, retryAfter);
    if (!error.isObject())
        return invalidResponse(status);
    const QJsonObject e = error.toObject();
    // Every member is optional, but one that is there must have its type;
    // anything else means the answer cannot be trusted.
    auto optText = [&](const char *key, bool &bad) -> std::optional<QString> {
        const QJsonValue v = e.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            bad = true;
            return std::nullopt;
        }
        return v.toString();
    };
    bool bad = false;
    const auto code = optText("code", bad);
    const auto message = optText("message", bad);
    const auto field = optText("field", bad);
    std::optional<QJsonObject> details;
    const QJsonValue d = e.value(QStringLiteral("details"));
    if (d.isObject())
        details = d.toObject();
    else if (!d.isUndefined() && !d.isNull())
        bad = true;
    // One wrongly typed member discards the whole error: {"code":5,"message":"x"} becomes
    // invalid_response, without the message or the retry delay.
    if (bad)
        return invalidResponse(status);
    return ApiException(status, code.value_or(kUnknownError), message.value_or(defaultText), field, details,
                        retryAfter);
}

// Gives nothing for other codes, so their message stands. An unknown or missing action keeps the
// general sentence. For example, action_rate_limited with action "invite_link" and retry_after
// 90.7 is cut to 90 and reads "You've created a lot of invite links recently. Please try again in
// 2 minutes."
std::optional<QString> ApiException::rateLimitMessage(const QString &code, const std::optional<QJsonObject> &details)
{
    if (code != QLatin1String("action_rate_limited") && code != QLatin1String("report_rate_limited"))
        return std::nullopt;
    QString action;
    if (details) {
        const QJsonValue a = details->value(QStringLiteral("action"));
        if (a.isString())
            action = a.toString();
    }
    // The report code implies its action, so the details may be absent.
    if (action.isEmpty() && code == QLatin1String("report_rate_limited"))
        action = QStringLiteral("report");

    QString sentence = QStringLiteral("You're doing that too often.");
    if (action == QLatin1String("new_chat"))
        sentence = QStringLiteral("You've started a lot of new chats recently.");
    else if (action == QLatin1String("group_add"))
        sentence = QStringLiteral("You've added a lot of people recently.");
    else if (action == QLatin1String("invite_link"))
        sentence = QStringLiteral("You've created a lot of invite links recently.");
    else if (action == QLatin1String("contact_sync"))
        sentence = QStringLiteral("Contacts were synced a lot recently.");
    else if (action == QLatin1String("chat_create"))
        sentence = QStringLiteral("You've created a lot of groups and channels recently.");
    else if (action == QLatin1String("report"))
        sentence = QStringLiteral("You've sent a lot of reports recently.");

    // Stays empty for a missing or non-numeric retry_after, which reads as "later"; the
    // Retry-After header plays no part here.
    std::optional<qint64> seconds;
    if (details) {
        const QJsonValue r = details->value(QStringLiteral("retry_after"));
        // Cut toward zero; values beyond any sensible wait are clamped so the
        // conversion can never overflow.
        if (r.isDouble() && std::isfinite(r.toDouble()))
            seconds = static_cast<qint64>(std::clamp(std::trunc(r.toDouble()), -1e15, 1e15));
    }
    return sentence + QStringLiteral(" Please try again ") + retryIn(seconds) + QStringLiteral(".");
}

// Rounds up, so a stated wait is never shorter than the real one: 61 seconds give (61 + 59) / 60 =
// 2 minutes, and 7201 give 3 hours. Zero, negative and missing values read "later".
QString ApiException::retryIn(std::optional<qint64> seconds)
{
    if (!seconds || *seconds <= 0)
        return QStringLiteral("later");
    const qint64 s = *seconds;
    if (s < 60)
        return QStringLiteral("in a minute");
    const qint64 m = (s + 59) / 60;
    // Tests the rounded value: 3541 seconds round to 60 minutes and so read "in 1 hour", not "in
    // 60 minutes".
    if (m < 60)
        return QStringLiteral("in %1 minute%2").arg(m).arg(m == 1 ? "" : "s");
    const qint64 h = (s + 3599) / 3600;
    return QStringLiteral("in %1 hour%2").arg(h).arg(h == 1 ? "" : "s");
}

QString ApiException::retryText(std::optional<std::chrono::duration<double>> after)
{
    if (!after)
        return retryIn(std::nullopt);
    // The clamp keeps the cast within qint64; truncation turns 0.9 seconds into 0, which reads
    // "later".
    return retryIn(static_cast<qint64>(std::trunc(std::clamp(after->count(), -1e15, 1e15))));
}
