/*
 * Lists the shareable windows of an X display over a short-lived XCB connection. list() connects,
 * finds the default screen's root, gets window ids from candidates() and reads a title for each
 * through property(), which needs the atoms looked up by atom(). Each helper waits for its reply
 * before it returns, and a failed request gives an empty result, not an error.
 */
#include "core/webrtc/X11Windows.h"

#ifdef KESTRANO_HAVE_XCB

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace X11WindowsQuery {

// At most this many windows are offered.
constexpr int kMostWindows = 64;

// XCB allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for an existing atom only: a name nobody has used on this server yields none and
    // is not created.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QByteArray property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                    uint32_t longs)
{
    if (name == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return {};
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, longs), nullptr));
    // A property that is absent or stored under another type counts as empty. The length asked for
    // is in 32-bit units, so 256 allows up to 1024 bytes of title.
    if (!reply || reply->type != type)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

QList<xcb_window_t> candidates(xcb_connection_t *connection, xcb_window_t root)
{
    QList<xcb_window_t> windows;
    const QByteArray managed =
        property(connection, root, atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, kMostWindows);
    if (!managed.isEmpty()) {
        // Three windows arrive as 12 bytes, read at 0, 4 and 8. The copy avoids reading ids
        // through a pointer that may be misaligned.
        for (qsizetype at = 0; at + qsizetype(sizeof(xcb_window_t)) <= managed.size();
             at += sizeof(xcb_window_t)) {
            xcb_window_t window = 0;
            std::memcpy(&window, managed.constData() + at, sizeof(window));
            windows.append(window);
        }
        return windows;
    }
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count && windows.size() < kMostWindows; ++i) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        // Windows with override-redirect set, such as menus and tooltips, bypass the window
        // manager and are not offered.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            windows.append(children[i]);
    }
    return windows;
}

} // namespace X11WindowsQuery

QList<CaptureDevice> X11Windows::list()
{
    using namespace X11WindowsQuery;
    QList<CaptureDevice> found;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return found;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // A failed connect still returns an object, which has to be disconnected to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return found;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For DISPLAY ":0.1" the screen number is 1, so the iterator moves on once.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem) {
        const xcb_atom_t wmName = atom(connection, "_NET_WM_NAME");
        const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
        for (const xcb_window_t window : candidates(connection, screens.data->root)) {
            // The UTF-8 title comes first; the older Latin-1 property is asked only when that one
            // is empty.
            QString title = QString::fromUtf8(property(connection, window, wmName, utf8, 256));
            if (title.isEmpty())
                title =
                    QString::fromLatin1(property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256));
            if (!title.trimmed().isEmpty())
                found.append({QStringLiteral("window:%1").arg(window), title});
        }
    }
    xcb_disconnect(connection);
    return found;
}

#else

QList<CaptureDevice> X11Windows::list()
{
    return {};
}

#endif
