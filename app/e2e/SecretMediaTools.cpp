/*
 * Keeps one process-wide table, its functions empty until assigned.
 */
#include "e2e/SecretMediaTools.h"

SecretMediaTools &SecretMediaTools::installed()
{
    static SecretMediaTools tools;
    return tools;
}
