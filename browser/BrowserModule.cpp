// The module's one entry: the app opens it on the first link it opens in its
// own browser window (core/InAppBrowser.cpp).
#include "BrowserWindow.h"

#include <QtCore/QUrl>

extern "C" Q_DECL_EXPORT bool kestrano_browser_open(const QUrl &url)
{
    auto *window = new BrowserWindow(url);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}
