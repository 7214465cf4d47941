/*
 * Decides whether a popup may paint a translucent shadow margin and, where it may not, masks the
 * window to its visible shape. A forced answer comes first, then X11 is asked who owns the
 * compositor selection, and any other platform answers yes.
 */
#include "widgets/popup/WindowShadows.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#ifdef KESTRANO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace WindowShadowsLocal {

// Handed out by reference, so setOverride writes the very object that available reads. It starts
// empty, which means the desktop is asked.
std::optional<bool> &overridden()
{
    static std::optional<bool> value;
    return value;
}

#ifdef KESTRANO_HAVE_XCB
// The compositing manager of screen 0 owns the selection "_NET_WM_CM_S0".
bool compositorRuns(xcb_connection_t *connection)
{
    static const char kName[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(kName) - 1, kName), nullptr);
    // A failed request counts as compositing, here and for the owner reply below, so an error does
    // not cost the popup its shadow.
    if (!atom)
        return true;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool runs = !owner || owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return runs;
}
#endif

} // namespace WindowShadowsLocal

bool WindowShadows::available()
{
    // This tests whether a value is held, not the value itself, so a forced false is returned too.
    if (const std::optional<bool> &value = WindowShadowsLocal::overridden())
        return *value;
#ifdef KESTRANO_HAVE_XCB
    // Asked as each popup opens: a compositor may start or stop meanwhile.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            return WindowShadowsLocal::compositorRuns(x11->connection());
    }
#endif
    return true;
}

void WindowShadows::fit(QWidget *window, const QPainterPath &shown)
{
    if (!window)
        return;
    if (available()) {
        // Drops a mask that an earlier fit may have set while no compositor ran.
        window->clearMask();
        return;
    }
    window->setMask(QRegion(shown.toFillPolygon().toPolygon()));
}

void WindowShadows::setOverride(std::optional<bool> available)
{
    WindowShadowsLocal::overridden() = available;
}
