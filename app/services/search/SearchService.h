#pragma once

#include "records/Message.h"
#include "records/SearchResults.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>

// The search screen's and a thread's searches on the server.
class SearchService : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    // scope: one of the search tabs ("all", "people", "chats", ...).
    QCoro::Task<SearchResults> search(QString query, int limit, QString scope);
    QCoro::Task<QList<Message>> searchInChat(QString chatId, QString text);
};
