#pragma once

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

// Saves a widget as a PNG into the screens folder the tests share (under the
// build's bin folder), for a person to look at.
inline QString screenShotFolder()
{
    const QString folder =
        qEnvironmentVariable("KESTRANO_BIN_DIR", QDir::tempPath()) + QStringLiteral("/screens");
    QDir().mkpath(folder);
    return folder;
}

inline bool saveScreenShot(QWidget *widget, const QString &name)
{
    QTest::qWait(80);
    // grab() draws the geometry as it stands; a body put in place a moment ago
    // is laid out by the posted layout requests the next paint would run first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return widget->grab().save(screenShotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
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
