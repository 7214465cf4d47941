// Lines with colour emoji painted from pieces laid out apart: each must come
// out pixel for pixel as QPainter::drawText paints the elided text, at every
// width that elides it (the cut falls before, inside and after the emoji),
// on the first paint and on the next ones, wherever the box is.
#include "widgets/text/EmojiLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

class TestEmojiLine : public QObject {
    Q_OBJECT

private slots:
    void paintsAsDrawText_data();
    void paintsAsDrawText();
};

void TestEmojiLine::paintsAsDrawText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("flags");
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    QTest::newRow("emoji inside") << u"Document number 17 from the archive 📁.pdf"_s << 14 << 20 << left;
    QTest::newRow("emoji first and last, grid size") << u"🌲 Trail map, final ⛰️"_s << 13 << 17 << left;
    QTest::newRow("joined and flag emoji")
        << u"Team 👩‍👩‍👧 trip 🇯🇵 notes"_s << 15 << 21 << left;
    QTest::newRow("emoji side by side") << u"Party 🎉🎉🎉 list"_s << 12 << 15 << left;
    QTest::newRow("kerning pairs, accents") << u"AVATAR Täuferé 😀 Wave To"_s << 14 << 20 << left;
    QTest::newRow("only an emoji") << u"📁"_s << 14 << 20 << left;
    QTest::newRow("clipped height") << u"Quarterly report 4 for the archive 📁.pdf"_s << 15 << 12 << left;
    QTest::newRow("top") << u"Photos 📷 of the day"_s << 13 << 40 << int(Qt::AlignLeft | Qt::AlignTop);
    QTest::newRow("bottom, single line")
        << u"Photos 📷 of the day"_s << 13 << 40 << int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine);
    // Handed to the plain path.
    QTest::newRow("no emoji") << u"Document number 17 from the archive.pdf"_s << 14 << 20 << left;
    QTest::newRow("right aligned") << u"Report 📁 final"_s << 13 << 20
                                   << int(Qt::AlignRight | Qt::AlignVCenter);
    QTest::newRow("right to left") << u"مرحبا 📁 بالعالم"_s << 15 << 20 << left;
}

void TestEmojiLine::paintsAsDrawText()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(int, height);
    QFETCH(int, flags);
    const QFont font = AppTheme::font(pixelSize);
    const int natural = QFontMetrics(font).horizontalAdvance(text);
    const auto paint = [&](const QRect &rect, bool ours) {
        QImage image(rect.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(QColor(0xFF1F2937));
        int width = 0;
        if (ours) {
            width = EmojiLine::draw(&p, rect, flags, text);
        } else {
            const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
            p.drawText(rect, flags, shown);
            width = p.fontMetrics().horizontalAdvance(shown);
        }
        return std::pair(image, width);
    };
    // Every width from nothing to the whole text, then the same again from
    // the kept lines, in another place.
    for (const QPoint &at : {QPoint(10, 10), QPoint(13, 21)}) {
        for (int width = 0; width <= natural + 2; ++width) {
            const QRect rect(at, QSize(width, height));
            const auto [expected, expectedWidth] = paint(rect, false);
            const auto [drawn, drawnWidth] = paint(rect, true);
            if (drawn != expected || drawnWidth != expectedWidth)
                QFAIL(qPrintable(u"differs at width %1 (drawn %2, expected %3)"_s.arg(width)
                                     .arg(drawnWidth)
                                     .arg(expectedWidth)));
        }
    }
}

QTEST_MAIN(TestEmojiLine)
#include "tst_emoji_line.moc"
