/*
 * Runs the sign-in, session and two-step password requests. verifyOtp, verifyTwoFactor and an
 * approved claimQRLogin each end in completeLogin, which returns a challenge or stores the account
 * with its tokens. A challenge is answered by calling verifyTwoFactor with its token and the
 * password. In the QR flow one device calls startQRLogin and then claims with the token, while a
 * signed-in device describes and approves the same token. No state is kept here; a finished
 * sign-in lives in TokenStorage.
 */
#include "core/api/ApiAuth.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiAnswers.h"
#include "core/api/JsonBody.h"
#include "core/config/AppConfig.h"
#include "core/net/ApiService.h"
#include "core/storage/TokenStorage.h"

#include <exception>

using namespace ApiAnswers;

namespace {

const QString kAuth = QStringLiteral("/api/v1/auth");

// The QR token comes from a scanned code as well as from our server, so it
// goes into the path as one encoded segment and cannot reach another endpoint.
QString qrPath(const QString &token)
{
    return kAuth + QStringLiteral("/qr/") + ApiPath::segment(token);
}

} // namespace

QCoro::Task<ApiAuth::OtpSent> ApiAuth::requestOtp(ApiService &api, QString phoneNumber,
                                                  std::optional<QString> platform,
                                                  std::optional<QString> deviceName, bool viaSms)
{
    JsonBody body;
    body.add(QStringLiteral("phone_number"), phoneNumber);
    // "via" is sent only to ask for SMS; otherwise the key is left out and the way of delivery is
    // the server's choice.
    if (viaSms)
        body.add(QStringLiteral("via"), QStringLiteral("sms"));
    // A device name given without a platform is not sent at all. A platform without a name sends
    // "device_name" as empty text, so the nested object has both keys whenever it is present.
    if (platform) {
        JsonBody device;
        device.add(QStringLiteral("platform"), *platform);
        device.add(QStringLiteral("device_name"), deviceName.value_or(QString()));
        body.add(QStringLiteral("device"), device);
    }
    const ApiAnswer answer =
        co_await api.request("POST", kAuth + QStringLiteral("/otp/request"), body.text());
    const QJsonObject data = object(answer);
    OtpSent sent;
    // The lifetime is required and its absence fails the call. The delivery below is optional: a
    // missing or unknown value leaves inApp false.
    sent.expiresInSeconds = requiredInteger(data, QStringLiteral("expires_in_seconds"));
    sent.inApp = data.value(QStringLiteral("delivery")) == QJsonValue(QStringLiteral("app"));
    co_return sent;
}

QCoro::Task<LoginResult> ApiAuth::verifyOtp(ApiService &api, TokenStorage &tokens, QString phoneNumber,
                                            QString code, QString deviceName)
{
    // The device is built first and then nested under "device". It carries the install id, as
    // startQRLogin does.
    JsonBody device;
    device.add(QStringLiteral("platform"), AppConfig::platformWord());
    device.add(QStringLiteral("device_name"), deviceName);
    device.add(QStringLiteral("install_id"), ApiService::installId());
    JsonBody body;
    body.add(QStringLiteral("phone_number"), phoneNumber);
    body.add(QStringLiteral("otp_code"), code);
    body.add(QStringLiteral("device"), device);
    const ApiAnswer answer = co_await api.request("POST", kAuth + QStringLiteral("/otp/verify"), body.text());
    // object() throws before completeLogin starts when the answer has no object, so nothing is
    // stored in that case. The result may still be a challenge, so callers have to check which
    // kind they got.
    LoginResult result = co_await completeLogin(api, tokens, object(answer));
    co_return result;
}

QCoro::Task<LoginResult> ApiAuth::verifyTwoFactor(ApiService &api, TokenStorage &tokens,
                                                  QString challengeToken, QString password)
{
    JsonBody body;
    body.add(QStringLiteral("challenge_token"), challengeToken);
    body.add(QStringLiteral("password"), password);
    const ApiAnswer answer = co_await api.request("POST", kAuth + QStringLiteral("/2fa/verify"), body.text());
    LoginResult result = co_await completeLogin(api, tokens, object(answer));
    co_return result;
}

QCoro::Task<ApiAuth::QrStart> ApiAuth::startQRLogin(ApiService &api, QString deviceName)
{
    // Here the device keys stand at the top level of the body, not nested under "device" as in
    // verifyOtp.
    JsonBody body;
    body.add(QStringLiteral("platform"), AppConfig::platformWord());
    body.add(QStringLiteral("device_name"), deviceName);
    body.add(QStringLiteral("install_id"), ApiService::installId());
    const ApiAnswer answer = co_await api.request("POST", kAuth + QStringLiteral("/qr/start"), body.text());
    const QJsonObject data = object(answer);
    QrStart start;
    start.token = requiredText(data, QStringLiteral("token"));
    start.expiresInSeconds = requiredInteger(data, QStringLiteral("expires_in_seconds"));
    co_return start;
}

QCoro::Task<std::optional<LoginResult>> ApiAuth::claimQRLogin(ApiService &api, TokenStorage &tokens,
                                                              QString token)
{
    const ApiAnswer answer = co_await api.get(qrPath(token) + QStringLiteral("/claim"));
    const std::optional<QJsonObject> data = optObject(answer);
    // A missing object, a missing status and any status other than "approved" are treated alike,
    // as not approved yet. For {"status":"pending"} the result is nullopt and the caller may ask
    // again. Once approved, the same object carries the sign-in that completeLogin reads.
    if (!data || data->value(QStringLiteral("status")) != QJsonValue(QStringLiteral("approved")))
        co_return std::nullopt;
    LoginResult result = co_await completeLogin(api, tokens, *data);
    co_return result;
}

QCoro::Task<QRLoginRequest> ApiAuth::describeQRLogin(ApiService &api, QString token)
{
    const ApiAnswer answer = co_await api.get(qrPath(token));
    // The data goes to the record builder without a prior object() check; decode turns the
    // builder's failure into "invalid_response".
    co_return decode([&] { return QRLoginRequest::fromJson(JsonValue::fromQt(answer.data)); });
}

QCoro::Task<> ApiAuth::approveQRLogin(ApiService &api, QString token)
{
    co_await api.post(qrPath(token) + QStringLiteral("/approve"));
}

// Tells only the server. The token storage is not touched here, so removing the stored account is
// up to the caller.
QCoro::Task<> ApiAuth::logout(ApiService &api, QString refreshToken)
{
    co_await api.request("POST", kAuth + QStringLiteral("/logout"),
                         JsonBody().add(QStringLiteral("refresh_token"), refreshToken).text());
}

QCoro::Task<> ApiAuth::logoutAll(ApiService &api)
{
    co_await api.post(kAuth + QStringLiteral("/logout-all"));
}

QCoro::Task<QString> ApiAuth::changePhoneNumber(ApiService &api, QString phoneNumber, QString code)
{
    JsonBody body;
    body.add(QStringLiteral("phone_number"), phoneNumber);
    body.add(QStringLiteral("otp_code"), code);
    const ApiAnswer answer =
        co_await api.request("POST", kAuth + QStringLiteral("/phone-number"), body.text());
    const std::optional<QJsonObject> data = optObject(answer);
    // A missing object or a phone number that is not text does not fail the call, because the
    // change was already accepted by then.
    const std::optional<QString> stored =
        data ? optText(*data, QStringLiteral("phone_number")) : std::nullopt;
    co_return stored.value_or(phoneNumber);
}

QCoro::Task<ApiAuth::TwoFactorStatus> ApiAuth::twoFactorStatus(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kAuth + QStringLiteral("/2fa"));
    // Read leniently: without an object the status is the default one, disabled and without a
    // hint.
    const QJsonObject data = optObject(answer).value_or(QJsonObject());
    TwoFactorStatus status;
    status.enabled = data.value(QStringLiteral("enabled")).toBool(false);
    status.hint = optText(data, QStringLiteral("hint"));
    co_return status;
}

QCoro::Task<> ApiAuth::enableTwoFactor(ApiService &api, QString password, std::optional<QString> hint)
{
    JsonBody body;
    body.add(QStringLiteral("password"), password);
    // Both branches are spelled as QJsonValue so that the conditional has one type. The key is
    // always present, and an empty hint goes out as empty text, not as null.
    body.add(QStringLiteral("hint"), hint ? QJsonValue(*hint) : QJsonValue(QJsonValue::Null));
    co_await api.request("POST", kAuth + QStringLiteral("/2fa"), body.text());
}

QCoro::Task<> ApiAuth::disableTwoFactor(ApiService &api, QString password)
{
    co_await api.request("DELETE", kAuth + QStringLiteral("/2fa"),
                         JsonBody().add(QStringLiteral("password"), password).text());
}

QCoro::Task<LoginResult> ApiAuth::completeLogin(ApiService &api, TokenStorage &tokens, QJsonObject answer)
{
    // Tested first, so a challenge returns before the user or the tokens are looked for and
    // nothing is stored. Only the boolean true counts; the hint may be missing, the challenge
    // token may not.
    if (answer.value(QStringLiteral("two_factor_required")) == QJsonValue(true)) {
        const QString challenge = requiredText(answer, QStringLiteral("challenge_token"));
        co_return LoginResult::challenge(challenge, optText(answer, QStringLiteral("password_hint")));
    }
    const QJsonValue userJson = answer.value(QStringLiteral("user"));
    if (!userJson.isObject())
        throw ApiException::invalidResponse(200);
    // The tokens and the user are all read before anything is stored, so a malformed answer throws
    // while the storage is still unchanged.
    const QString access = requiredText(answer, QStringLiteral("access_token"));
    const QString refresh = requiredText(answer, QStringLiteral("refresh_token"));
    User user = decode([&] { return User::fromJson(JsonValue::fromQt(userJson)); });

    // C++ does not allow co_await inside a catch handler, and ending the session has to be
    // awaited. The exception is therefore kept here and handled after the handler has finished.
    std::exception_ptr storeFailure;
    try {
        co_await tokens.addAccount(
            StoredAccount(user.id, user.phoneNumber, user.displayName, access, refresh));
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (storeFailure) {
        // The server holds a session nobody here can use or end later: end
        // it now, then report the sign-in as failed.
        co_await abandonSession(api, access, refresh);
        std::rethrow_exception(storeFailure);
    }
    co_return LoginResult::signedIn(std::move(user));
}

// Ends a session whose tokens never reached the storage. Failures of the request are logged and
// swallowed, so that completeLogin goes on to rethrow the storage failure, which is the one the
// caller needs to see.
QCoro::Task<> ApiAuth::abandonSession(ApiService &api, QString accessToken, QString refreshToken)
{
    ApiService::Options options;
    // Both settings belong to a session the storage does not know: its access token is passed by
    // hand in the header, and token refresh is switched off for this request.
    options.allowRefresh = false;
    options.extraHeaders.append({QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8()});
    try {
        co_await api.request("POST", kAuth + QStringLiteral("/logout"),
                             JsonBody().add(QStringLiteral("refresh_token"), refreshToken).text(), options);
    } catch (...) {
        logLine(QStringLiteral("auth"), QStringLiteral("logout of an unstored sign-in failed"),
                currentExceptionText());
    }
}
