/*
 * Maps a receipt to its icon, colour and spoken label; paint takes its colour from colorFor.
 */
#include "widgets/avatar/ReceiptTick.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace ReceiptTick {

QColor colorFor(Receipt receipt, bool inOutgoingBubble, bool overMedia)
{
    // Read shows in its own colour everywhere, over media too.
    if (receipt == Receipt::Read)
        return colors().readTick;
    // Media wins over the bubble: a sent mark on a picture in an outgoing bubble is white.
    if (overMedia)
        return Qt::white;
    return inOutgoingBubble ? colors().bubbleOutMeta : colors().textMuted;
}

void paint(QPainter *painter, const QRectF &box, Receipt receipt, bool inOutgoingBubble, bool overMedia)
{
    // Delivered and read share the double check, so only the colour tells them apart.
    Icons::paint(painter, box,
                 receipt == Receipt::Sent ? QStringLiteral("check") : QStringLiteral("double-check"),
                 colorFor(receipt, inOutgoingBubble, overMedia));
}

QString label(Receipt receipt)
{
    switch (receipt) {
    case Receipt::Sent:
        return QStringLiteral("Sent");
    case Receipt::Delivered:
        return QStringLiteral("Delivered");
    case Receipt::Read:
        return QStringLiteral("Read");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

} // namespace ReceiptTick
