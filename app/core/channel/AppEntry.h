#pragma once

class MethodChannel;
class QWidget;

// The one function the host program calls in the app library, found by name.
// argv holds the command-line arguments after the program path, as UTF-8,
// unchanged; links and window are
// the app's ends of the "kestrano/links" and "kestrano/window" channels;
// container is the host window's central area the app fills.
extern "C" {
using KestranoAppStart = int (*)(int argc, const char *const *argv, MethodChannel *links,
                                 MethodChannel *window, QWidget *container);
}

inline constexpr const char *kAppStartSymbol = "kestrano_app_start";
