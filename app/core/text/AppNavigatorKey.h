#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// The application's one navigator, set by the application frame. Code that
// has no view of its own (notification and call handlers, in-app banners,
// session end) reaches screens and dialogs through it; it is null while no
// frame exists.
QPointer<QWidget> &appNavigatorKey();
