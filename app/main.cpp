#include "KestranoApp.h"
#include "StartUp.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/channel/AppEntry.h"
#include "core/channel/MethodChannel.h"
#include "core/net/CertificatePinning.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyState.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PasscodeStore.h"
#include "e2e/OlmLib.h"
#include "services/alerts/DesktopNotifier.h"
#include "services/chats/LocalDrafts.h"
#include "services/links/LinkIntake.h"
#include "services/links/ShareIntake.h"
#include "services/media/DragOutRegion.h"
#include "services/session/Autostart.h"
#include "services/session/PushService.h"
#include "widgets/access/AccessFactory.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

// The push start: never fails. This platform has no push client, so its
// initialisation fails at once (well inside the 5-second limit) and is logged.
QCoro::Task<> startPush()
{
    try {
        co_await PushService::initialize();
    } catch (...) {
        logLine(QStringLiteral("push: Firebase unavailable on this platform, continuing: ") +
                currentExceptionText());
    }
}

QCoro::Task<> startApp(QStringList arguments, QPointer<MethodChannel> links, QPointer<QWidget> container)
{
    co_await ProxyState::load();
    co_await CertificatePinning::instance().load();
    NetworkFactory::instance().install();
    runDetached(CertificatePinning::instance().refresh(), QStringLiteral("pinning"),
                QStringLiteral("refresh failed"));
    QCoro::Task<> push = startPush();
    co_await EncryptedStore::init();
    co_await LocalDrafts::migrate();
    // Secret chats bind their crypto component when their engine first starts.
    OlmLib::bindOnFirstUse();
    const bool lockedAtStart = co_await PasscodeStore().isSet();
    co_await std::move(push);
    runDetached(ShareIntake::instance().start(arguments), QStringLiteral("share"),
                QStringLiteral("start failed"));
    LinkIntake::instance().start(links, arguments);
    if (container)
        new KestranoApp(lockedAtStart, container, container);
}

// The product mark on the window and on every later window; the host's icon
// in the notification area follows the window's.
void applyLogo(QWidget *window)
{
    const QIcon logo = Drawings::icon(Drawings::kLogo);
    QApplication::setWindowIcon(logo);
    window->setWindowIcon(logo);
}

} // namespace

extern "C" Q_DECL_EXPORT int kestrano_app_start(int argc, const char *const *argv, MethodChannel *links,
                                                MethodChannel *window, QWidget *container)
{
    if (!container)
        return 1;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    AppTheme::readFontsAhead();
    // Every text of the app is English (United States): dates, month names
    // and date pickers speak it too. The system's own locale still decides
    // the 24-hour clock and the default country.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrano"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrano"));
    AccessFactory::install();
    AppLifecycle::instance().setWindow(container->window());
    applyLogo(container->window());
    Autostart::setChannel(window);
    DesktopNotifier::setWindowChannel(window);
    DragOutRegion::setWindowChannel(window);
    // Links the host hands over from now on wait for the app, not get lost.
    LinkIntake::instance().listen(links);
    runDetached(runStartUp(startApp(arguments, links, container), container), QStringLiteral("start"),
                QStringLiteral("start-up failed"));
    return 0;
}
