#pragma once

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

// Runs the program's loop until something ends it; 99 when nothing does.
inline int runProgramLoop()
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
    giveUp.start(kTestConditionLimitMs);
    return QApplication::exec();
}

// Runs the test object on an X server of its own: the window needs a display
// that offers a notification area (the offscreen platform has none), started
// before the application object exists.
template <typename Test> int runOnPrivateDisplay(int argc, char **argv)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(pipeEnds[0]);
        const std::string fd = std::to_string(pipeEnds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // Xvfb picks a free display and writes its number on the pipe.
    std::string display;
    char c = 0;
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipeEnds[0]);
    if (server < 0 || display.empty()) {
        if (server > 0)
            ::kill(server, SIGTERM);
        ::fprintf(stderr, "%s: no Xvfb display\n", argv[0]);
        return 1;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    int status = 0;
    {
        QApplication application(argc, argv);
        Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return status;
}
