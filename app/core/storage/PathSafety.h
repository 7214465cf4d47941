#pragma once

#include <QtCore/QString>

// True when the text can stand as exactly one component of a file path under
// a folder of ours: not empty, not "." or "..", and free of separators ("/",
// "\"), NUL and other control characters. Ids that come from the server or
// from stored data (user ids, namespaces, keys) pass this check before they
// name a file, so none of them can reach outside its folder.
bool isSafePathComponent(const QString &text);
