#pragma once

#include <QtCore/QString>

// A new random version-4 UUID in lower-case hex, grouped 8-4-4-4-12, drawn from
// the system's cryptographically secure source: client message ids, album ids,
// secret-chat message and call ids.
QString uuidV4();
