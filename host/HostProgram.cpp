#include "HostProgram.h"

#include "AppLibrary.h"
#include "AutostartEntry.h"
#include "HostChannels.h"
#include "HostCommandLine.h"
#include "HostWindow.h"
#include "SingleInstance.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

std::optional<int> HostProgram::handOffIfRunning(const HostCommandLine &commandLine, SingleInstance &instance)
{
    switch (instance.claim(commandLine.handOff())) {
    case SingleInstance::Outcome::HandedOff:
        return 0;
    case SingleInstance::Outcome::Failed:
        return 1;
    case SingleInstance::Outcome::Primary:
        break;
    }
    return std::nullopt;
}

void HostProgram::routeHandOffs(SingleInstance &instance, HostChannels &channels, HostWindow &window)
{
    QObject::connect(&instance, &SingleInstance::linkReceived, &window,
                     [&channels, &window](const QString &link) {
                         channels.sendLink(link);
                         window.showAndFocus();
                     });
    QObject::connect(&instance, &SingleInstance::fileReceived, &window,
                     [&channels, &window](const QString &path) {
                         channels.sendVideo(path);
                         window.showAndFocus();
                     });
    QObject::connect(&instance, &SingleInstance::shareReceived, &window,
                     [&channels, &window](const QString &payload) {
                         channels.sendShare(payload);
                         window.showAndFocus();
                     });
    QObject::connect(&instance, &SingleInstance::bringForwardRequested, &window, &HostWindow::showAndFocus);
}

int HostProgram::run(int argc, char **argv)
{
    // Read before QApplication takes out the options it knows: the app gets
    // every argument unchanged.
    const HostCommandLine commandLine = HostCommandLine::fromArgv(argc, argv);
    // Decided before any application object exists, so a later start opens
    // no connection to the display at all.
    SingleInstance instance;
    if (const std::optional<int> exitCode = handOffIfRunning(commandLine, instance))
        return *exitCode;

    // The in-app browser's web engine draws through one OpenGL context shared
    // across the process, which must exist before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    HostWindow window;
    window.installTrayIcon();
    const AutostartEntry autostart;
    HostChannels channels(window, autostart, commandLine.link());
    AppLibrary app;
    if (!app.start(AppLibrary::defaultPath(), commandLine.arguments(), channels.appLinks(),
                   channels.appWindow(), window.container())) {
        return 1;
    }

    // Hand-offs are taken only once the app can receive them.
    routeHandOffs(instance, channels, window);
    instance.listen();

    // Shown once the event loop runs, after the app has laid out its first
    // screen, so the window never appears empty.
    QTimer::singleShot(0, &window, [&] { window.reveal(commandLine.autostart()); });
    const int exitCode = application.exec();
    // The app's screens go first, while the channels and the window they may
    // still call are whole.
    window.releaseContent();
    return exitCode;
}
