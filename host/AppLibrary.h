#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <vector>

class MethodChannel;
class QWidget;

// The app library, loaded by name from the program's folder and started once
// with the command line and its ends of the host channels. It stays loaded
// for the life of the process.
class AppLibrary {
public:
    static QString defaultPath();

    // Loads path and calls its entry; false (and a log line) when the library
    // or its entry is missing or the entry refuses to start.
    bool start(const QString &path, const QList<QByteArray> &arguments, MethodChannel *links,
               MethodChannel *window, QWidget *container);

private:
    // The entry may keep argv, so the texts live as long as this object.
    QList<QByteArray> m_arguments;
    std::vector<const char *> m_argv;
};
