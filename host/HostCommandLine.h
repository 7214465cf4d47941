#pragma once

#include "HandOffMessage.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

// The host's command line: the arguments after the program path as UTF-8,
// and what the single scan of them found. Links and the file are compared
// byte for byte, so they keep exactly the bytes given.
class HostCommandLine {
public:
    static constexpr qsizetype kMaxArgumentUnits = 32767;

    HostCommandLine() = default;
    explicit HostCommandLine(QList<QByteArray> arguments);

    // Every argument after argv[0], each through toUtf8().
    static HostCommandLine fromArgv(int argc, const char *const *argv);

    // One argument as strict UTF-8: bytes that are not valid UTF-8 give an
    // empty text (it stays in the list so positions do not shift); longer
    // arguments are cut to their first kMaxArgumentUnits UTF-16 units.
    static QByteArray toUtf8(const char *argument);

    const QList<QByteArray> &arguments() const { return m_arguments; }
    // The last argument beginning "kestrano:", or empty.
    const QByteArray &link() const { return m_link; }
    // The first non-empty argument that is neither a link nor an option.
    const QByteArray &file() const { return m_file; }
    // "--autostart" given as an argument of its own, before any "--share".
    bool autostart() const { return m_autostart; }
    // "--share" given: everything after it is content to share (files and
    // "--text" values), read by the app; links and the file are looked for
    // only before it.
    bool share() const { return m_share; }
    const QList<QByteArray> &shareArguments() const { return m_shareArguments; }

    // What a later start sends to the running instance: the share (with
    // this process's working folder, which the running instance does not
    // share), else the file (made absolute against that folder), else the
    // link, else a bring-forward.
    HandOffMessage handOff() const;

private:
    QList<QByteArray> m_arguments;
    QByteArray m_link;
    QByteArray m_file;
    bool m_autostart = false;
    bool m_share = false;
    QList<QByteArray> m_shareArguments;
};
