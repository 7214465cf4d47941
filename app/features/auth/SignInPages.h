#pragma once

// Registers the sign-in screens with the screens that open them (the welcome
// screen's "Start Messaging" and the accounts screen's "Add another account").
void registerSignInPages();
