#pragma once

#include <QtCore/QString>

// Writes one line "host: what failed: error" to the debug output. The host
// does not link the app library, so it keeps this one-line helper of its own.
// Never pass secrets to it.
void hostLog(const QString &what, const QString &error);
