#pragma once

#include "core/net/ApiService.h"
#include "core/net/Page.h"
#include "records/AdminLogEntry.h"

// One page of a chat's recent-actions log from the answer of its GET: the
// body read once with the flat reader (an offline copy from its stored list).
// An answer that is no page (no JSON object, or a "data" that is no list of
// objects), or that holds an entry that cannot be read, raises
// "invalid_response" for the whole page; for an entry the log is told its
// kind and why, nothing more (entries quote members' messages).
class AdminLogPage {
public:
    static Page<AdminLogEntry> read(const ApiAnswer &answer);
};
