#pragma once

#include "records/HelpContent.h"
#include "records/SupportMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

class ApiService;

// The help document and the account's conversation with the support team.
class ApiSupport {
public:
    ApiSupport() = delete;

    static QCoro::Task<HelpContent> getHelp(ApiService &api);
    // The message as the server stored it.
    static QCoro::Task<SupportMessage> sendSupportMessage(ApiService &api, QString text);
    // The whole history, page after page, in the server's order. A failed
    // page fails the whole call.
    static QCoro::Task<QList<SupportMessage>> listSupportMessages(ApiService &api);
};
