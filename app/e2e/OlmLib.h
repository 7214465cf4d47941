#pragma once

#include <QCoro/QCoroTask>

// The native crypto component "kestrano_olm", loaded by name at start.
class OlmLib {
public:
    // Loads and binds the component; throws std::runtime_error with the
    // loader's text when it is missing or incomplete.
    static QCoro::Task<> init();
    // Whether secret chats can run in this process (set once, never reset).
    static bool secretChatsAvailable();
    static void markAvailable();
};
