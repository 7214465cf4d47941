#include "features/auth/SignInPages.h"

void registerSignInPages()
{
}
