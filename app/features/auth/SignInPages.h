#pragma once

class SessionService;

// Registers the sign-in screens with the screens that open them (the welcome
// screen's "Start Messaging" and the accounts screen's "Add another account").
void registerSignInPages();

// Tells the session service which pages an account change leads to: the
// home, the welcome screen and the banned notice.
void registerSessionPages(SessionService &session);
