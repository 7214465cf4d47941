/*
 * Runs Xvfb and dunst as child processes and reads back what dunst showed from a tab-separated
 * file in a temporary directory. start() keeps a strict order: the display first, then the script
 * and config that dunst loads at launch, then dunst itself. It succeeds once the notification
 * service is on the session bus, after which records() and ctl() can be polled. The destructor
 * ends both processes.
 */
#pragma once

#include "TestWaits.h"

// A real notification server for the test's private session bus: dunst on
// its own virtual X display, with a script that records every notification
// it draws (id, summary, body, icon) one per line.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QTest>

#include <memory>

struct DunstRecord {
    uint id = 0;
    QString summary;
    QString body;
    QString icon;
};

class DunstServer {
public:
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
    }

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        // With -displayfd 1 the X server picks a free display itself and prints its number to
        // stdout once it is up, so this read doubles as the wait for readiness. An output of "7"
        // becomes DISPLAY ":7".
        m_display.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        if (!m_display.waitForReadyRead(10000))
            return false;
        const QString display = QStringLiteral(":") + QString::fromUtf8(m_display.readLine().trimmed());
        const QString script = m_dir.filePath(QStringLiteral("record.sh"));
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        // Appends with >>, so each notification adds a line. arg() replaces only %1 and leaves the
        // %s of printf alone.
        s.write(QStringLiteral("#!/bin/sh\nprintf '%s\\t%s\\t%s\\t%s\\n' \"$DUNST_ID\" \"$DUNST_SUMMARY\" "
                               "\"$DUNST_BODY\" \"$DUNST_ICON_PATH\" >> '%1'\n")
                    .arg(recordPath())
                    .toUtf8());
        s.close();
        // dunst runs the script as a program, so it needs the execute bit.
        s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(m_dir.filePath(QStringLiteral("dunstrc")));
        config.open(QIODevice::WriteOnly);
        // The [record] rule has no filter and so matches every notification.
        config.write(QStringLiteral("[global]\n    font = Monospace 8\n[record]\n    script = %1\n")
                         .arg(script)
                         .toUtf8());
        config.close();
        // Only DISPLAY is replaced; the inherited rest keeps dunst on the same session bus as the
        // test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_dunst.setProcessEnvironment(env);
        m_dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config.fileName()});
        return QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            kTestConditionLimitMs);
    }

    ~DunstServer()
    {
        // dunst is a client of the display, so it is stopped first. Each process gets three
        // seconds to end by itself before it is killed.
        for (QProcess *p : {&m_dunst, &m_display}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }

    QList<DunstRecord> records() const
    {
        QList<DunstRecord> out;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split('\t');
            // The final newline leaves an empty last piece, which this drops.
            if (parts.size() >= 4)
                out.append({parts[0].toUInt(), QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2]),
                            QString::fromUtf8(parts[3])});
        }
        return out;
    }

    // dunstctl's answer to its arguments, trimmed.
    static QString ctl(const QStringList &arguments)
    {
        // Blocks for up to five seconds. A failed run yields an empty string, which displayed()
        // turns into 0.
        QProcess p;
        p.start(QStringLiteral("dunstctl"), arguments);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static int displayed() { return ctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

private:
    QString recordPath() const { return m_dir.filePath(QStringLiteral("records.txt")); }

    // Declared first and so destroyed last, when the processes using its files have been stopped.
    QTemporaryDir m_dir;
    QProcess m_display;
    QProcess m_dunst;
};
