#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QCoro/QCoroTask>

#include <optional>

class ApiService;

// Readers of the server's configuration document ("/api/v1/app/config").
// Each fetches the document anew; callers choose their own fallback on failure.
class ApiAppConfig {
public:
    ApiAppConfig() = delete;

    // True exactly when "secret_chats" is the boolean true.
    static QCoro::Task<bool> secretChatsEnabled(ApiService &api);
    // The "update_prompt" object, or none.
    static QCoro::Task<std::optional<QJsonObject>> updatePromptConfig(ApiService &api);
    // The caller's country as the server sees it, or none.
    static QCoro::Task<std::optional<QString>> ipCountry(ApiService &api);

private:
    static QCoro::Task<QJsonObject> document(ApiService &api);
};
