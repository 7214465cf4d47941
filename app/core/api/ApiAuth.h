#pragma once

#include "records/LoginResult.h"
#include "records/QRLoginRequest.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

class ApiService;
class TokenStorage;

// The sign-in and session endpoints under "/api/v1/auth". A finished sign-in
// is stored in the token storage (and made active) before the caller learns
// of it, so the caller's next request already carries the new token.
class ApiAuth {
public:
    ApiAuth() = delete;

    struct OtpSent {
        qint64 expiresInSeconds = 0;
        // The code went to the app on another signed-in device, not by SMS.
        bool inApp = false;
    };
    struct QrStart {
        QString token;
        qint64 expiresInSeconds = 0;
    };
    struct TwoFactorStatus {
        bool enabled = false;
        std::optional<QString> hint;
    };

    // The device description ("device") goes along only when a platform is given.
    static QCoro::Task<OtpSent> requestOtp(ApiService &api, QString phoneNumber,
                                           std::optional<QString> platform = std::nullopt,
                                           std::optional<QString> deviceName = std::nullopt,
                                           bool viaSms = false);
    static QCoro::Task<LoginResult> verifyOtp(ApiService &api, TokenStorage &tokens, QString phoneNumber,
                                              QString code, QString deviceName);
    static QCoro::Task<LoginResult> verifyTwoFactor(ApiService &api, TokenStorage &tokens,
                                                    QString challengeToken, QString password);
    static QCoro::Task<QrStart> startQRLogin(ApiService &api, QString deviceName);
    // None while the code is not approved yet (nothing is stored then).
    static QCoro::Task<std::optional<LoginResult>> claimQRLogin(ApiService &api, TokenStorage &tokens,
                                                                QString token);
    static QCoro::Task<QRLoginRequest> describeQRLogin(ApiService &api, QString token);
    static QCoro::Task<> approveQRLogin(ApiService &api, QString token);
    static QCoro::Task<> logout(ApiService &api, QString refreshToken);
    static QCoro::Task<> logoutAll(ApiService &api);
    // The number the server now holds (the one sent when it names none).
    static QCoro::Task<QString> changePhoneNumber(ApiService &api, QString phoneNumber, QString code);
    static QCoro::Task<TwoFactorStatus> twoFactorStatus(ApiService &api);
    // No hint is sent as null.
    static QCoro::Task<> enableTwoFactor(ApiService &api, QString password, std::optional<QString> hint);
    static QCoro::Task<> disableTwoFactor(ApiService &api, QString password);

    // Finishes a sign-in from its answer: a two-step challenge, or the account
    // stored and active. When the account cannot be stored, the session the
    // server just opened is logged out again with its own token and the
    // storage failure is raised.
    static QCoro::Task<LoginResult> completeLogin(ApiService &api, TokenStorage &tokens, QJsonObject answer);

private:
    static QCoro::Task<> abandonSession(ApiService &api, QString accessToken, QString refreshToken);
};
