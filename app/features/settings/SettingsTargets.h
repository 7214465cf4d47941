#pragma once

#include <QtCore/QString>

class QWidget;

// The settings screens by the names the home's rows and the search index use.
namespace SettingsTargets {

// The screen a name opens, or none when it is not built yet.
QWidget *build(const QString &target);
// The title of a name's screen, for the page shown until it is built.
QString titleOf(const QString &target);

} // namespace SettingsTargets
