#include "core/channel/AppEntry.h"
#include "core/channel/MethodChannel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibrary>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrano"));
    window.setGeometry(10, 10, 1280, 720);
    auto *container = new QWidget(&window);
    window.setCentralWidget(container);

    MethodChannel hostLinks(QStringLiteral("kestrano/links")), appLinks(QStringLiteral("kestrano/links"));
    MethodChannel hostWindow(QStringLiteral("kestrano/window")), appWindow(QStringLiteral("kestrano/window"));
    MethodChannel::link(hostLinks, appLinks);
    MethodChannel::link(hostWindow, appWindow);

    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkestrano_app.so")));
    auto start = reinterpret_cast<KestranoAppStart>(library.resolve(kAppStartSymbol));
    if (!start) {
        std::fprintf(stderr, "host: app library failed to load: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    if (start(argc, argv, &appLinks, &appWindow, container) != 0)
        return 1;
    window.show();
    return app.exec();
}
