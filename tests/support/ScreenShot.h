#pragma once

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QStyleHints>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <optional>

// Saves a widget as a PNG into the screens folder the tests share (under the
// build's bin folder), for a person to look at.
inline QString screenShotFolder()
{
    const QString folder =
        qEnvironmentVariable("KESTRANO_BIN_DIR", QDir::tempPath()) + QStringLiteral("/screens");
    QDir().mkpath(folder);
    return folder;
}

// A text cursor that blinks keeps every screen with a focused field from
// coming to rest: the screenshot programs draw it steady.
static void steadyTextCursorForScreenShots()
{
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}
Q_COREAPP_STARTUP_FUNCTION(steadyTextCursorForScreenShots)

// Whether what a screen shows comes to rest: most do once their pictures and
// layout have arrived; one with a spinner or live video keeps moving.
enum class ScreenMotion { Settles, KeepsMoving };

// What a widget shows once what was posted to it has run: grabs until the
// picture has stayed the same for a few frames (a picture still arriving from
// a worker, a layout settling), for `limitMs` at the most. None when it never
// came to rest. The limit is generous: on a machine loaded with other test
// programs a screen's data and pictures can take many seconds to arrive, and a
// screen that truly never rests fails all the same.
inline std::optional<QImage> settledPicture(QWidget *widget, qint64 limitMs = 60000)
{
    constexpr int kFrameMs = 20;
    constexpr int kSameFrames = 8;
    QElapsedTimer clock;
    clock.start();
    QImage last;
    for (int same = 0;;) {
        // grab() draws the geometry as it stands; a body put in place a moment
        // ago is laid out by the posted layout requests the next paint runs first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage now = widget->grab().toImage();
        same = now == last ? same + 1 : 0;
        last = std::move(now);
        if (same >= kSameFrames)
            return last;
        if (clock.elapsed() > limitMs)
            return std::nullopt;
        QTest::qWait(kFrameMs);
    }
}

// The picture of a screen that keeps moving, once what it waits for has had
// its time to arrive: taken as it stands then.
inline QImage movingPicture(QWidget *widget)
{
    constexpr qint64 kArrivalMs = 1000;
    QTest::qWait(int(kArrivalMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return widget->grab().toImage();
}

// Whether a picture shows anything: a screen that was not built, laid out or
// painted is one flat colour (or nearly: at least one pixel in 500 must
// differ from the most common colour).
inline bool showsContent(const QImage &picture)
{
    if (picture.isNull() || picture.width() < 2 || picture.height() < 2)
        return false;
    QHash<QRgb, int> counts;
    int samples = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            ++counts[picture.pixel(x, y)];
            ++samples;
        }
    }
    int dominant = 0;
    for (const int count : std::as_const(counts))
        dominant = std::max(dominant, count);
    return (samples - dominant) * 500 >= samples;
}

// Saves the settled picture of a widget; false (with the reason logged) when
// it never comes to rest, shows nothing or cannot be written, so a broken
// screen fails its test. A screen that is meant to keep moving says so.
inline bool saveScreenShot(QWidget *widget, const QString &name, ScreenMotion motion = ScreenMotion::Settles)
{
    std::optional<QImage> picture =
        motion == ScreenMotion::Settles ? settledPicture(widget) : std::optional(movingPicture(widget));
    if (!picture) {
        qWarning().noquote() << "screenshot" << name << "never came to rest";
        return false;
    }
    if (!showsContent(*picture)) {
        qWarning().noquote() << "screenshot" << name << "shows nothing";
        return false;
    }
    return picture->save(screenShotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Whether `screen` shows a child of this object name: one that is visible in
// it, has a size and lies at least partly inside it.
inline bool showsChild(QWidget *screen, const QString &name)
{
    const auto children = screen->findChildren<QWidget *>(name);
    return std::any_of(children.cbegin(), children.cend(), [screen](QWidget *child) {
        if (!child->isVisibleTo(screen) || child->width() <= 0 || child->height() <= 0)
            return false;
        return QRect(child->mapTo(screen, QPoint(0, 0)), child->size()).intersects(screen->rect());
    });
}

// How many pixels of `area` have exactly this colour (text and fills are
// painted in it; their edges blend into what lies around).
inline int pixelsOfColour(const QImage &picture, const QRect &area, const QColor &colour)
{
    const QRect inside = area & picture.rect();
    const QRgb wanted = colour.rgba();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += picture.pixel(x, y) == wanted;
    return count;
}

// The rows of a test drawn in both themes: the column "dark".
inline void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The rows of a screenshot test drawn in both themes, wide and narrow: the
// columns "dark" and "width".
inline void addThemeAndWidthRows(int wide = 1000, int narrow = 480)
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::newRow("light-wide") << false << wide;
    QTest::newRow("dark-wide") << true << wide;
    QTest::newRow("light-narrow") << false << narrow;
    QTest::newRow("dark-narrow") << true << narrow;
}
