#pragma once

#include <QtCore/QUrl>

// The app's own browser window lives in a module beside the app library
// (it brings Qt WebEngine and Chromium with it), opened the first time a link
// is opened in the app, so a run that never opens one never maps any of it.
namespace InAppBrowser {

// Shows the web address in a browser window of its own. False when the
// module (or Qt WebEngine under it) cannot be loaded; the reason is logged
// once, and the caller hands the address to the desktop's browser instead.
bool open(const QUrl &url);

} // namespace InAppBrowser
