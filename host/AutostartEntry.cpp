/*
 * Turns starting at login on or off by writing or removing a single entry, and reports whether one
 * is there. Two builds of the same methods exist: on Windows they work on a registry value,
 * elsewhere on a desktop file. No state is cached, so hasEntry looks at the system each time and
 * sees changes made by others. Both builds form the command from the program path given at
 * construction.
 */
#include "AutostartEntry.h"

#include "HostLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

namespace {

#ifdef Q_OS_WIN
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
#endif
const QString kEntryName = QStringLiteral("Kestrano");
const QString kAutostartOption = QStringLiteral("--autostart");

#ifndef Q_OS_WIN
// Quoting of one argument of a desktop entry's Exec key, then the escaping of
// the key's string value, then "%%" for a literal percent sign.
QString quoteExecArgument(const QString &argument)
{
    // The order matters: the backslashes added for quoting must themselves be doubled by the
    // string escaping. A path part a$b first becomes a\$b and then a\\$b, while 5% becomes 5%%.
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
#endif

} // namespace

AutostartEntry::AutostartEntry(QString programPath, QString entryPath)
    : m_programPath(std::move(programPath)), m_entryPath(std::move(entryPath))
{
}

QString AutostartEntry::currentProgram()
{
    // Without an application object the path is empty, and writeEntry(true) then refuses to write.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString AutostartEntry::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/kestrano.desktop");
}

#ifdef Q_OS_WIN

QString AutostartEntry::command(const QString &programPath)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(programPath) + QStringLiteral("\" ") + kAutostartOption;
}

bool AutostartEntry::hasEntry() const
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    return run.contains(kEntryName);
}

bool AutostartEntry::writeEntry(bool on) const
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (on) {
        if (m_programPath.isEmpty())
            return false;
        run.setValue(kEntryName, command(m_programPath));
    } else {
        run.remove(kEntryName);
    }
    // The write may still be pending until sync, so the status is read only afterwards.
    run.sync();
    return run.status() == QSettings::NoError;
}

#else

QString AutostartEntry::command(const QString &programPath)
{
    return quoteExecArgument(programPath) + QLatin1Char(' ') + kAutostartOption;
}

bool AutostartEntry::hasEntry() const
{
    return QFileInfo::exists(m_entryPath);
}

bool AutostartEntry::writeEntry(bool on) const
{
    if (!on) {
        // exists() follows links and is false for a dangling one, so the link is asked about
        // separately and still gets removed.
        if (!QFileInfo::exists(m_entryPath) && !QFileInfo(m_entryPath).isSymLink())
            return true;
        if (QFile::remove(m_entryPath))
            return true;
        hostLog(QStringLiteral("autostart entry not removed"), m_entryPath);
        return false;
    }
    // A line break in the path would end the Exec line and start another key.
    if (m_programPath.isEmpty() || m_programPath.contains(QLatin1Char('\n'))
        || m_programPath.contains(QLatin1Char('\r'))) {
        return false;
    }
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return false;
    // The text goes to a temporary file that replaces the entry only on commit, so a failed write
    // leaves an earlier entry whole. A write error also makes commit fail, which is why the result
    // of write is not checked.
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entryText().toUtf8());
    if (!file.commit()) {
        hostLog(QStringLiteral("autostart entry not written"), file.errorString());
        return false;
    }
    return true;
}

#endif

QString AutostartEntry::entryText() const
{
    // Both values go in through one arg call. With chained calls, a "%2" inside the first value
    // would be taken for a place to fill.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(kEntryName, command(m_programPath));
}
