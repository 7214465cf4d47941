/*
 * Keeps process-wide flags for whether the crypto component is usable; open() tries the binding at
 * most once, and bind() skips a component already initialised.
 */
#include "e2e/OlmLib.h"

#include "core/Async.h"
#include "core/Log.h"

#include <api/kestrano_olm.h>

namespace {
bool g_available = false;
bool g_onFirstUse = false;
bool g_tried = false;

void bind()
{
    if (!kolm::initialised())
        kolm::init(kolm::kInterfaceVersion);
}
} // namespace

QCoro::Task<> OlmLib::init()
{
    bind();
    co_return;
}

void OlmLib::bindOnFirstUse()
{
    g_onFirstUse = true;
}

bool OlmLib::secretChatsPossible()
{
    return g_available || (g_onFirstUse && !g_tried);
}

bool OlmLib::open()
{
    if (g_available || !g_onFirstUse || g_tried)
        return g_available;
    // Set before binding, so that after a throw later calls return without another try.
    g_tried = true;
    try {
        bind();
        markAvailable();
    } catch (...) {
        logLine(QStringLiteral("secret chats: kestrano_olm unavailable: ") + currentExceptionText());
    }
    return g_available;
}

bool OlmLib::secretChatsAvailable()
{
    return g_available;
}

void OlmLib::markAvailable()
{
    g_available = true;
}
