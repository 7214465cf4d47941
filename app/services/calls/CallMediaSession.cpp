#include "services/calls/CallMediaSession.h"

// Defined here so the interface's type information lives in the app library,
// which never links the engine that implements it.
CallMediaSession::~CallMediaSession() = default;
