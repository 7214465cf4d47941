#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSize>

class QPainter;

// The switch of a switch row: a rounded track in the accent colour when on
// (muted when off) with a round knob at the end it points to. The row that
// shows it is the control; this only draws it.
class SwitchBox {
public:
    // The room the switch takes in a row.
    static QSize size();
    // The switch centred in `box`.
    static void paint(QPainter &painter, const QRectF &box, bool on, bool enabled);
};
