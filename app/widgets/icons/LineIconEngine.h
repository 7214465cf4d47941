#pragma once

#include <QtGui/QColor>
#include <QtGui/QIconEngine>

#include <optional>

// Draws one of the app's line icons when a size is asked for, not before:
// a button built for a screen that is never shown, or shown only at one
// pixel ratio, draws nothing it does not show. The disabled form is the
// symbol at 40% opacity; the other modes are the normal form as the style
// turns it, as they are for an icon made of pixmaps. An icon in one of the
// theme's screen colours is drawn in that colour of the theme in force, so a
// button built before a theme change shows the new look; a fixed colour
// (white over a photo) stays.
class LineIconEngine : public QIconEngine {
public:
    LineIconEngine(QString name, QColor color, int size, bool followsTheme = true);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    // The side in device pixels drawn for a request: never more than twice
    // the icon's own size, the largest an icon of pixmaps held.
    int sideFor(const QSize &size) const;
    QPixmap drawn(int side, QIcon::Mode mode) const;
    QColor color() const;

    QString m_name;
    QColor m_color;
    int m_size;
    std::optional<int> m_role;
};
