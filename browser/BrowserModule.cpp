// The module's one entry: the app opens it on the first link it opens in its
// own browser window (core/InAppBrowser.cpp).
#include "BrowserWindow.h"
#include "core/net/ProxyState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QUrl>

extern "C" Q_DECL_EXPORT bool kestrano_browser_open(const QUrl &url)
{
    // Without the shared context asked for before the application object was
    // made, the web engine crashes on its first page: the link goes to the
    // desktop's browser instead.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        qInfo().noquote() << "links: in-app browser not opened: no shared OpenGL context";
        return false;
    }
    // Chromium speaks SOCKS5 without a password only: behind a proxy that
    // needs one no page would load.
    if (ProxyState::socks5WithCredentialsInUse()) {
        qInfo().noquote() << "links: in-app browser not opened: the SOCKS5 proxy needs a password";
        return false;
    }
    auto *window = new BrowserWindow(url);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}
