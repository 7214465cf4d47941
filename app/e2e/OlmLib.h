#pragma once

#include <QCoro/QCoroTask>

// The native crypto component "kestrano_olm", linked with the app. init()
// checks its interface version and runs its self-check; until that succeeded
// secret chats stay off for the run.
class OlmLib {
public:
    // Binds the component; throws its error (a version mismatch, a failed
    // self-check) when it cannot be used. A second call after a success does
    // nothing.
    static QCoro::Task<> init();
    // Whether secret chats can run in this process (set once, never reset).
    static bool secretChatsAvailable();
    static void markAvailable();
};
