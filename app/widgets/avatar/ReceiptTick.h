#pragma once

#include "records/Receipt.h"

#include <QtCore/QString>

class QColor;
class QPainter;
class QRectF;

// The sent, delivered and read mark of an own message: one check for sent,
// two for delivered and read. Outside a bubble the read mark takes the
// read-tick colour and the others the muted text colour.
namespace ReceiptTick {

QColor colorFor(Receipt receipt, bool inOutgoingBubble = false, bool overMedia = false);
void paint(QPainter *painter, const QRectF &box, Receipt receipt, bool inOutgoingBubble = false,
           bool overMedia = false);
// "Sent", "Delivered" or "Read" (what screen readers announce).
QString label(Receipt receipt);

} // namespace ReceiptTick
