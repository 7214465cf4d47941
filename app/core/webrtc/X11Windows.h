#pragma once

#include "core/webrtc/RtcTypes.h"

#include <QtCore/QList>

// The windows of the X display named by DISPLAY that can be shared, as
// ("window:XID", title): the window manager's client list, or where no
// window manager keeps one, the mapped top-level windows. Windows without a
// title are left out. Empty without an X display, or in a build without
// the X client library.
namespace X11Windows {
QList<CaptureDevice> list();
} // namespace X11Windows
