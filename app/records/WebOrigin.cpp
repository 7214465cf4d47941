/*
 * Answers with the configured web base URL, asked for on each call.
 */
#include "records/WebOrigin.h"

#include "core/config/AppConfig.h"

QString webOrigin()
{
    return AppConfig::webBaseUrl();
}
