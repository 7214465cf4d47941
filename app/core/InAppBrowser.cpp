#include "core/InAppBrowser.h"

#include "core/Log.h"
#include "core/SiblingModule.h"

namespace InAppBrowserLoader {

using OpenFn = bool (*)(const QUrl &url);

OpenFn openModule()
{
    QString error;
    auto entry = reinterpret_cast<OpenFn>(
        SiblingModule::resolve(QStringLiteral("libkestrano_browser"), "kestrano_browser_open", &error));
    if (!entry)
        logLine(QStringLiteral("links"), QStringLiteral("in-app browser not opened"), error);
    return entry;
}

} // namespace InAppBrowserLoader

bool InAppBrowser::open(const QUrl &url)
{
    // Tried once: a module that failed to load fails the same way again.
    static const InAppBrowserLoader::OpenFn entry = InAppBrowserLoader::openModule();
    return entry && entry(url);
}
