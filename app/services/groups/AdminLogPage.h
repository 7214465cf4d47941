#pragma once

#include "core/net/ApiService.h"
#include "core/net/Page.h"
#include "records/AdminLogEntry.h"

// One page of a chat's recent-actions log from the answer of its GET: the
// body read once with the flat reader (an offline copy from its stored list).
// An entry that cannot be read is left out, and the log is told its kind and
// why, nothing more (entries quote members' messages). An answer that is no
// page (no JSON object, or a "data" that is no list of objects) raises
// "invalid_response".
class AdminLogPage {
public:
    static Page<AdminLogEntry> read(const ApiAnswer &answer);
};
