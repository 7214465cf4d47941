#pragma once

#include "core/net/Page.h"
#include "records/CallLogEntry.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>

// The account's past calls, as the server lists them.
class CallLog : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    QCoro::Task<Page<CallLogEntry>> callLog();
};
