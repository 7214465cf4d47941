/*
 * Asks the server for its call list, passing the request through forAccount.
 */
#include "services/calls/CallLog.h"

#include "core/api/ApiCalls.h"
#include "core/net/ApiService.h"

QCoro::Task<Page<CallLogEntry>> CallLog::callLog()
{
    co_return co_await forAccount(ApiCalls::listCalls(server()));
}
