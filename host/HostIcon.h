#pragma once

#include <QtGui/QIcon>

// The program's icon for the window and the notification area, drawn at the
// usual sizes so it needs no image files beside the program.
QIcon hostIcon();
