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
    RouteFn openDeepLink;
    NoticeFn showNotice;
    ExternalFn openExternal; // QDesktopServices::openUrl unless replaced
    InAppFn opensInApp;      // off until the app plugs in its settings
    ExternalFn openInApp;    // the in-app browser window unless replaced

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
// cannot be opened), other web, mail and phone links in the system's default
// application. Gives true when the link was routed inside the app, its window
// opened, or the system reported that it opened it.
QCoro::Task<bool> openLink(QWidget *context, QUrl url);
