#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The engines that only some runs need (positioning, calls) are built as
// modules installed beside the app library and opened on first use, so a run
// that never needs them never maps them or what they pull in.
namespace SiblingModule {

// Opens the module `name` (without suffix) from the app library's folder and
// finds `entry` in it; null with the loader's reason in `error` when either
// is missing.
QFunctionPointer resolve(const QString &name, const char *entry, QString *error = nullptr);

} // namespace SiblingModule
