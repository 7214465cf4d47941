/*
 * Picks out secret-chat events by two exact names and one prefix.
 */
#include "e2e/E2eTransport.h"

bool E2eTransport::isE2eEvent(const QString &name)
{
    return name == QLatin1String("to_device") || name == QLatin1String("keys.otk_low") ||
           name.startsWith(QLatin1String("secret_chat."));
}
