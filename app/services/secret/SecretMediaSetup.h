#pragma once

// Hands secret chats the app's media services (e2e/SecretMediaTools.h):
// done once when the app library loads, before any engine can run.
class SecretMediaSetup {
public:
    static void install();
};
