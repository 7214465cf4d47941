#pragma once

#include <optional>

class HostChannels;
class HostCommandLine;
class HostWindow;
class SingleInstance;

// The host program from start to exit: a later start hands its file or link
// to the running instance and ends; the first start opens the window, loads
// the app library into it and runs until the quit item.
class HostProgram {
public:
    // The whole program; its exit code. 0 after a hand-off and a normal quit,
    // 1 when the window or the app cannot be started.
    static int run(int argc, char **argv);

    // The single-instance step of run(): the exit code when this start ends
    // here (0 handed off, 1 failed), or nothing for the first instance, which
    // then holds instance's lock.
    static std::optional<int> handOffIfRunning(const HostCommandLine &commandLine, SingleInstance &instance);

    // Sends what later starts hand over to the app ("link", "video") and
    // brings the window forward for each of them.
    static void routeHandOffs(SingleInstance &instance, HostChannels &channels, HostWindow &window);
};
