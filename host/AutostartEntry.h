#pragma once

#include <QtCore/QString>

// Start with the OS: an XDG autostart entry named Kestrano whose command is
// the quoted program path followed by " --autostart" (on Windows the per-user
// Run value of the same name and data).
class AutostartEntry {
public:
    // programPath: the running program; entryPath: the autostart entry file
    // (ignored on Windows, where the entry is the Run value).
    explicit AutostartEntry(QString programPath = currentProgram(), QString entryPath = defaultEntryPath());

    static QString currentProgram();
    // $XDG_CONFIG_HOME/autostart/kestrano.desktop.
    static QString defaultEntryPath();
    // The command: a double quote, the program path, a double quote and
    // " --autostart". Inside the quotes the characters the desktop entry
    // format treats as special are escaped, so the path runs as one word.
    static QString command(const QString &programPath);

    const QString &entryPath() const { return m_entryPath; }

    // Whether an entry exists; what it says is not compared.
    bool hasEntry() const;
    // Writes (on) or removes (off) the entry. Removing an entry that does not
    // exist succeeds. Never throws; false on any failure.
    bool writeEntry(bool on) const;

private:
    QString entryText() const;

    QString m_programPath;
    QString m_entryPath;
};
