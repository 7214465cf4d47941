#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <chrono>
#include <functional>

// A screen or window the user can share, as the screen picker lists it.
struct ScreenSource {
    enum class Kind { Screen, Window };
    QString id;
    QString name;
    Kind kind = Kind::Screen;
    // Empty when no picture could be taken.
    QImage thumbnail;
};

// The screens and windows that can be shared, each with a small picture
// taken from a short capture of it.
class ScreenSources {
public:
    ScreenSources() = delete;

    using Lister = std::function<QCoro::Task<QList<ScreenSource>>(QSize thumbnail)>;

    // Lists the sources with pictures scaled to fit `thumbnail`. Raises when
    // the capturer cannot list them.
    static QCoro::Task<QList<ScreenSource>> list(QSize thumbnail);
    // Tests put their own list in place (none restores the capturer's).
    static void setLister(Lister lister);
    // How long each source's picture is waited for (a second): a source
    // without one by then is listed without a picture.
    static std::chrono::milliseconds &thumbnailWait();
    // False where the desktop gives no list of its screens and windows
    // (Wayland).
    static bool perSourceList();
};
