/*
 * Keeps one shared pointer that callers may read or reassign.
 */
#include "core/text/AppNavigatorKey.h"

QPointer<QWidget> &appNavigatorKey()
{
    static QPointer<QWidget> navigator;
    return navigator;
}
