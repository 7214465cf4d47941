/*
 * Asks dladdr which binary holds this very function and loads the module from that folder,
 * whatever the executable's location or the working directory.
 */
#include "core/SiblingModule.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>

#include <dlfcn.h>

QFunctionPointer SiblingModule::resolve(const QString &name, const char *entry, QString *error)
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&SiblingModule::resolve), &self) || !self.dli_fname) {
        if (error)
            *error = QStringLiteral("app library not found");
        return nullptr;
    }
    QLibrary module(QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() + QLatin1Char('/') +
                    name);
    // Destroying the QLibrary does not unload the module, so the returned pointer stays usable.
    const QFunctionPointer found = module.resolve(entry);
    if (!found && error)
        *error = module.errorString();
    return found;
}
