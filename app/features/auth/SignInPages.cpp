#include "features/auth/SignInPages.h"

#include "features/auth/LoginScreen.h"
#include "features/auth/WelcomeScreen.h"

void registerSignInPages()
{
    WelcomeScreen::setLoginPageFactory([]() -> QWidget * { return new LoginScreen(); });
}
