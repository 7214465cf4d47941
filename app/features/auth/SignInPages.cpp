/*
 * Hands the welcome screen and the session service functions that build their follow-up pages, so
 * a page is created when it is needed and not at registration.
 */
#include "features/auth/SignInPages.h"

#include "features/auth/BannedScreen.h"
#include "features/auth/LoginScreen.h"
#include "features/auth/WelcomeScreen.h"
#include "features/home/HomeShell.h"
#include "services/session/SessionService.h"
#include "widgets/frame/Navigator.h"

void registerSignInPages()
{
    WelcomeScreen::setLoginPageFactory([]() -> QWidget * { return new LoginScreen(); });
}

void registerSessionPages(SessionService &session)
{
    session.setPages({.home = []() -> QWidget * { return new HomeShell(); },
                      .welcome = []() -> QWidget * { return new WelcomeScreen(); },
                      .banned = [](ServerRefusal ban, SessionService::PageFactory next) -> QWidget * {
                          // The refusal and the factory for the page after it are passed by value
                          // and moved on into the screen.
                          return new BannedScreen(std::move(ban), std::move(next));
                      },
                      .replaceAll =
                          [](QWidget *page) {
                              // Without a root navigator nobody would take the page over, so it is
                              // deleted here.
                              if (Navigator *navigator = Navigator::root())
                                  navigator->replaceAll(page);
                              else
                                  delete page;
                          }});
}
