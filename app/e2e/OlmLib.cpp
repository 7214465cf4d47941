#include "e2e/OlmLib.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibrary>

#include <stdexcept>

namespace {
bool g_available = false;
}

QCoro::Task<> OlmLib::init()
{
    // Next to the program first, then the system's search path.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kestrano_olm")));
    if (!library.load()) {
        library.setFileName(QStringLiteral("kestrano_olm"));
        if (!library.load())
            throw std::runtime_error(library.errorString().toStdString());
    }
    co_return;
}

bool OlmLib::secretChatsAvailable()
{
    return g_available;
}

void OlmLib::markAvailable()
{
    g_available = true;
}
