#include "e2e/OlmLib.h"

#include <api/kestrano_olm.h>

namespace {
bool g_available = false;
}

QCoro::Task<> OlmLib::init()
{
    if (!kolm::initialised())
        kolm::init(kolm::kInterfaceVersion);
    co_return;
}

bool OlmLib::secretChatsAvailable()
{
    return g_available;
}

void OlmLib::markAvailable()
{
    g_available = true;
}
