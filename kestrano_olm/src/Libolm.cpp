/*
 * Loads libolm at run time and looks up its functions by name into one shared table. openLibolm()
 * has to succeed first; until then libolm() raises StateError instead of handing the table out.
 */
#include "Libolm.h"

#include "api/kestrano_olm.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#ifndef KOLM_LIBOLM_FILE
#define KOLM_LIBOLM_FILE "libolm.so.3"
#endif

namespace kolm::detail {

namespace {

std::mutex g_openMutex;
Libolm g_libolm;
std::atomic<bool> g_open{false};

} // namespace

void openLibolm()
{
    std::lock_guard<std::mutex> guard(g_openMutex);
    if (g_open)
        return;
    // Kept open for the rest of the process: sessions and accounts may live
    // until its end.
    void *handle = dlopen(KOLM_LIBOLM_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        throw StateError(std::string("libolm could not be opened: ") + (reason ? reason : KOLM_LIBOLM_FILE));
    }
    // Filled locally first, so a missing function throws while the shared table is untouched and
    // g_open is still false.
    Libolm bound;
#define KOLM_LIBOLM_BIND(name)                                                                               \
    bound.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                  \
    if (!bound.name)                                                                                         \
        throw StateError("libolm lacks " #name);
    KOLM_LIBOLM_FUNCTIONS(KOLM_LIBOLM_BIND)
#undef KOLM_LIBOLM_BIND
    g_libolm = bound;
    // Set last, once the table is complete: libolm() reads the table without the mutex and relies
    // on this flag to know that it is filled.
    g_open = true;
}

const Libolm &libolm()
{
    if (!g_open)
        throw StateError("libolm is not open");
    return g_libolm;
}

} // namespace kolm::detail
