/*
 * Takes a chosen address through a fixed series of steps until one of them settles it: the
 * confirmation, the app's own links, the scheme check, the in-app browser, and last the system
 * opener. The steps are hooks on one shared LinkOpener, which reset() sets to their defaults.
 * openLink copies them before its first wait and watches the context widget through a QPointer,
 * since both may change while a dialog is open.
 */
#include "core/text/LinkOpener.h"

#include "core/InAppBrowser.h"
#include "core/Log.h"

#include <QtGui/QDesktopServices>

LinkOpener &LinkOpener::instance()
{
    static LinkOpener opener;
    return opener;
}

LinkOpener::LinkOpener()
{
    reset();
}

// An empty hook leaves its step out: no confirmRequestLink means no question, no showNotice a
// silent refusal, no opensInApp that web links go to the system. An empty openDeepLink is
// different, as app links then fail. The constructor also runs this, so a new opener equals a
// reset one.
void LinkOpener::reset()
{
    confirmRequestLink = nullptr;
    confirmOutsideProxy = nullptr;
    appBrowserShutOut = nullptr;
    openDeepLink = nullptr;
    showNotice = nullptr;
    openExternal = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    opensInApp = nullptr;
    openInApp = &InAppBrowser::open;
}

// A list of what is allowed, so an unknown or empty scheme is refused.
bool LinkOpener::isExternalSchemeAllowed(const QString &scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https") ||
           lower == QLatin1String("mailto") || lower == QLatin1String("tel");
}

QString LinkOpener::refusedSchemeText(const QString &scheme)
{
    if (scheme.isEmpty())
        return QStringLiteral("This link can't be opened.");
    return QStringLiteral("Links of the type \"%1:\" can't be opened from Kestrano.").arg(scheme.toLower());
}

namespace {

// Only the scheme is logged: the rest of an address may carry tokens.
bool refuseScheme(QWidget *context, const QUrl &url, const LinkOpener::NoticeFn &showNotice)
{
    // The scheme comes from the link and may be very long, so the log takes at most 32 characters.
    logLine(QStringLiteral("links"), QStringLiteral("refused to open link"),
            QStringLiteral("scheme not allowed: ") + url.scheme().toLower().left(32));
    if (showNotice && context)
        showNotice(context, LinkOpener::refusedSchemeText(url.scheme()));
    return false;
}

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

// The URL is taken by value because the coroutine goes on after a wait, when a caller's reference
// may be gone.
QCoro::Task<bool> openLink(QWidget *context, QUrl url)
{
    QPointer<QWidget> view(context);
    // Copies, so a hook replaced while a dialog is open keeps running safely.
    const LinkOpener::ConfirmFn confirm = LinkOpener::instance().confirmRequestLink;
    const LinkOpener::ConfirmFn confirmOutside = LinkOpener::instance().confirmOutsideProxy;
    const LinkOpener::RouteFn route = LinkOpener::instance().openDeepLink;
    const LinkOpener::NoticeFn notice = LinkOpener::instance().showNotice;
    const LinkOpener::ExternalFn external = LinkOpener::instance().openExternal;
    const LinkOpener::InAppFn inApp = LinkOpener::instance().opensInApp;
    const LinkOpener::ExternalFn openInApp = LinkOpener::instance().openInApp;
    const LinkOpener::InAppFn shutOut = LinkOpener::instance().appBrowserShutOut;
    if (!view)
        co_return false;
    if (confirm) {
        QCoro::Task<bool> asking = confirm(view.data(), url);
        const bool go = co_await std::move(asking);
        // The widget may have been destroyed while the question was open, and the later steps need
        // it.
        if (!go || !view)
            co_return false;
    }
    // Comes before the scheme check, which would refuse the app's own scheme. An own web address
    // that names no target goes on as an ordinary web link.
    if (const std::optional<DeepLink> link = parseDeepLink(url)) {
        if (!route) {
            logLine(QStringLiteral("links"), QStringLiteral("open app link"),
                    QStringLiteral("no router yet"));
            co_return false;
        }
        QCoro::Task<> routing = route(view.data(), *link);
        co_await std::move(routing);
        co_return true;
    }
    if (!url.isValid() || !LinkOpener::isExternalSchemeAllowed(url.scheme()))
        co_return refuseScheme(view.data(), url, notice);
    // Mail and phone links always go to their own applications.
    if (isWebLink(url) && inApp && inApp()) {
        if (shutOut && shutOut()) {
            // The person chose the app's browser, which keeps to the proxy;
            // the desktop's would not.
            if (!confirmOutside)
                co_return false;
            QCoro::Task<bool> asking = confirmOutside(view.data(), url);
            // A yes leaves this block and reaches the system opener below; openInApp is not tried.
            if (!co_await std::move(asking) || !view)
                co_return false;
        } else if (openInApp && openInApp(url)) {
            co_return true;
        }
    }
    co_return external ? external(url) : false;
}
