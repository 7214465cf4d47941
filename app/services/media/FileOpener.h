#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>
#include <optional>

// Hands a received file to the system's default application, telling apart
// why it did not open. Files of a kind that can run code (programs, scripts,
// installers, desktop launchers) are never handed over without the user's
// yes: the caller asks first when needsConfirmation() says so.
class FileOpener {
public:
    enum class Outcome { Done, NotFound, NoApplication, PermissionDenied, OtherError };

    FileOpener() = delete;

    // True for a file that could run code when opened.
    static bool needsConfirmation(const QString &path);
    static Outcome open(const QString &path);
    // A plain file for a kept one: the path itself when it is not sealed,
    // else a copy in the plain-copies folder; none on failure.
    static QCoro::Task<std::optional<QString>> plainCopyOf(QString path);

    // The launcher behind open (tests replace it); true when the system took
    // the file. An empty function restores the default.
    using Launcher = std::function<bool(const QString &path)>;
    static void setLauncher(Launcher launcher);

    // The question asked before such a file opens.
    static QString confirmationText(const QString &fileName);
};
