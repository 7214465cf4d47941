#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <chrono>
#include <exception>
#include <optional>

// The one error of server calls. A status of 0 means no answer came from the
// server; screens show `message()` as it stands and may decide by status/code.
class ApiException : public std::exception {
public:
    ApiException(int status, QString code, QString message, std::optional<QString> field = std::nullopt,
                 std::optional<QJsonObject> details = std::nullopt,
                 std::optional<std::chrono::seconds> retryAfter = std::nullopt);

    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const std::optional<QString> &field() const { return m_field; }
    const std::optional<QJsonObject> &details() const { return m_details; }
    const std::optional<std::chrono::seconds> &retryAfter() const { return m_retryAfter; }

    // "ApiException(status, code): message"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // Client codes and their texts.
    static const QString kNetworkUnavailable;
    static const QString kUnknownError;
    static const QString kInvalidResponse;
    static const QString kAccountBanned;
    static const QString kMediaNotFound;
    static const QString kDownloadFailed;
    static const QString kUploadFailed;
    static const QString kGifDownloadFailed;
    static QString defaultMessage(const QString &code);
    static const QString kPageDefaultMessage;

    // The ready-made client errors.
    static ApiException unreachable();
    static ApiException invalidResponse(int status);
    static ApiException ofCode(int status, const QString &code);

    // The error of a non-success answer: the envelope's "error" member and the
    // "retry-after" header. An envelope whose members have the wrong types is
    // not trusted at all and gives "invalid_response".
    static ApiException fromAnswer(int status, const QByteArray &body, const QByteArray &retryAfterHeader);
    // The page path's variant: its own default text and no retry-after.
    static ApiException fromPageAnswer(int status, const QByteArray &body);

    // The client sentence for a rate-limit code, or none.
    static std::optional<QString> rateLimitMessage(const QString &code, const std::optional<QJsonObject> &details);
    // "in 5 minutes", "in a minute", "later", ...
    static QString retryText(std::optional<std::chrono::duration<double>> after);
    static QString retryIn(std::optional<qint64> seconds);
    // The "retry-after" header as whole seconds; none for dates, fractions or
    // negative values.
    static std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray &header);

private:
    static ApiException fromEnvelope(int status, const QByteArray &body, const QString &defaultText,
                                     std::optional<std::chrono::seconds> retryAfter);

    int m_status;
    QString m_code;
    QString m_message;
    std::optional<QString> m_field;
    std::optional<QJsonObject> m_details;
    std::optional<std::chrono::seconds> m_retryAfter;
    QByteArray m_what;
};
