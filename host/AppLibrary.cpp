/*
 * Turns the command line into a C-style argument array and hands it, with the channels and the
 * container, to an entry point looked up by name in a shared library. The array and the texts it
 * points to are members, so both outlast the call.
 */
#include "AppLibrary.h"

#include "HostLog.h"
#include "core/channel/AppEntry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibrary>

QString AppLibrary::defaultPath()
{
    // Built from the program's own folder, so the current working directory plays no part.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkestrano_app.so"));
}

bool AppLibrary::start(const QString &path, const QList<QByteArray> &arguments, MethodChannel *links,
                       MethodChannel *window, QWidget *container)
{
    // Only the handle is local: destroying a QLibrary does not unload the library, so its code
    // stays usable after this returns.
    QLibrary library(path);
    auto entry = reinterpret_cast<KestranoAppStart>(library.resolve(kAppStartSymbol));
    if (!entry) {
        hostLog(QStringLiteral("app library failed to load"), library.errorString());
        return false;
    }
    // Keeping the list first holds the bytes that the pointers in m_argv refer to. Another call
    // would replace both and leave an argv kept from the earlier one dangling.
    m_arguments = arguments;
    m_argv.clear();
    for (const QByteArray &argument : std::as_const(m_arguments))
        m_argv.push_back(argument.constData());
    // The closing null is not counted: two arguments give a count of 2 and an array of three
    // pointers.
    m_argv.push_back(nullptr);
    const int result = entry(int(m_arguments.size()), m_argv.data(), links, window, container);
    if (result != 0) {
        hostLog(QStringLiteral("app library failed to start"), QString::number(result));
        return false;
    }
    return true;
}
