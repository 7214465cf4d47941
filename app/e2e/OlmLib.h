#pragma once

#include <QCoro/QCoroTask>

// The native crypto component "kestrano_olm", built into the app; libolm
// under it is opened by init(). init() checks its interface version and runs
// its self-check; until that succeeded secret chats stay off.
class OlmLib {
public:
    // Binds the component; throws its error (a version mismatch, a failed
    // self-check, libolm missing) when it cannot be used. A second call after
    // a success does nothing.
    static QCoro::Task<> init();
    // The app's start: the component is bound the first time a secret chat
    // engine starts (open()), not before, so a run that never gets there
    // never loads libolm.
    static void bindOnFirstUse();
    // Whether secret chats may run: bound, or to be bound on first use and
    // not failed yet.
    static bool secretChatsPossible();
    // Binds the component if the app allowed it and it was not tried yet (a
    // failure is logged and keeps secret chats off for the run); whether
    // secret chats can run.
    static bool open();
    // Whether secret chats can run in this process (set once, never reset).
    static bool secretChatsAvailable();
    static void markAvailable();
};
