#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

class ApiService;

// Tells the server the user saw a channel post, for its view count.
class PostViews {
public:
    PostViews() = delete;

    // A refusal of the server is ignored: a view is not worth a word to the user.
    static QCoro::Task<> record(ApiService *api, QString chatId, QString messageId);
};
