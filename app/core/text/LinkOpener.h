#pragma once

#include "core/text/DeepLink.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

// The one way every view opens a tapped or chosen address. The app shell
// plugs in the message-request gate, the deep-link router and the notice
// display once they exist; until then links are opened without asking and
// app links that cannot be routed are refused.
class LinkOpener {
public:
    // Asks whether to go on (a dialog inside a message request, else yes).
    using ConfirmFn = std::function<QCoro::Task<bool>(QWidget *context, QUrl url)>;
    // Opens an app link inside the app and finishes once it has been handled.
    using RouteFn = std::function<QCoro::Task<>(QWidget *context, DeepLink link)>;
    // Shows a short notice to the user.
    using NoticeFn = std::function<void(QWidget *context, QString text)>;
    // Hands an address to the system; answers whether it opened it.
    using ExternalFn = std::function<bool(const QUrl &url)>;
    // Whether web links open in the app's own browser window (the device
    // setting "Open links in the app").
    using InAppFn = std::function<bool()>;

    static LinkOpener &instance();

    ConfirmFn confirmRequestLink;
    // Asks whether a web link the app's own browser cannot open (it cannot
    // pass a SOCKS5 proxy's password) may open in the desktop's browser,
    // outside the proxy. Without it such a link is not opened.
    ConfirmFn confirmOutsideProxy;
    RouteFn openDeepLink;
    NoticeFn showNotice;
    ExternalFn openExternal; // QDesktopServices::openUrl unless replaced
    InAppFn opensInApp;      // off until the app plugs in its settings
    ExternalFn openInApp;    // the in-app browser window unless replaced
    // Whether the app's browser window cannot open pages now (it cannot pass
    // a SOCKS5 proxy's password); never, until the app plugs in its proxy.
    InAppFn appBrowserShutOut;

    // Restores the defaults (no gate, no router, no notices, the system
    // opener, links outside the app).
    void reset();

    // The schemes handed to the system opener; everything else is refused,
    // because a file, share or custom handler would run outside the app.
    static bool isExternalSchemeAllowed(const QString &scheme);
    static QString refusedSchemeText(const QString &scheme);

private:
    LinkOpener();
};

// Opens the address: app links inside the app, web links in the app's browser
// window when the setting asks for it (the desktop's browser when that window
// cannot be opened, after asking when that browser would leave the proxy
// behind), other web, mail and phone links in the system's default
// application. Gives true when the link was routed inside the app, its window
// opened, or the system reported that it opened it.
QCoro::Task<bool> openLink(QWidget *context, QUrl url);
