#pragma once

#include <QtCore/QString>

// Writes one line "area: what failed: error" to the debug output. Never pass
// secrets (tokens, keys, passcodes, message text) to it.
void logLine(const QString &area, const QString &what, const QString &error);
void logLine(const QString &line);
