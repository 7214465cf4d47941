// Lines painted from kept layouts: each must come out pixel for pixel as
// QPainter::drawText paints the elided text, on the first paint and on the
// next ones from the kept layout, wherever the box is.
#include "widgets/text/PaintedLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

// Compares two renderings of the same line, one by PaintedLine and one by elidedText followed by
// drawText, as whole images and as returned widths. The data function supplies text, font size,
// box and flags. The test body runs once per row and makes nine comparisons, three positions in
// each of three layout directions.
class TestPaintedLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds this table by the _data suffix, so both slots must be renamed together.
    void paintsAsDrawText_data();
    void paintsAsDrawText();
};

void TestPaintedLine::paintsAsDrawText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QSize>("box");
    // Each value streamed into a row must have exactly its column's type, hence the int constants
    // below and the int(...) casts around inline flags.
    QTest::addColumn<int>("flags");
    // Without Qt::AlignAbsolute, left and right swap sides when the painter's direction is right
    // to left.
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    const int centre = Qt::AlignCenter;
    const QString emoji = u"Member number 12 with a longer name 🌲"_s;
    QTest::newRow("fits") << u"Ann Lee"_s << 15 << QSize(300, 20) << left;
    QTest::newRow("emoji fits") << emoji << 15 << QSize(400, 20) << left;
    QTest::newRow("emoji elided") << emoji << 15 << QSize(120, 20) << left;
    QTest::newRow("taller than the box, clipped") << emoji << 15 << QSize(400, 12) << left;
    // Centring in 17 pixels can leave half a pixel over, so the rounding has to agree too.
    QTest::newRow("odd height") << emoji << 13 << QSize(400, 17) << left;
    QTest::newRow("right") << u"owner"_s << 13 << QSize(90, 60) << right;
    QTest::newRow("right, elided") << u"Trail lead of the far north ⛰️"_s << 13 << QSize(90, 60) << right;
    QTest::newRow("centre") << u"Load older"_s << 14 << QSize(160, 40) << centre;
    QTest::newRow("top") << u"Posted the same spam link"_s << 14 << QSize(200, 40)
                         << int(Qt::AlignLeft | Qt::AlignTop);
    QTest::newRow("bottom, single line flag") << u"2.4 MB, 3 Dec"_s << 12 << QSize(200, 30)
                                              << int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine);
    QTest::newRow("right to left script") << u"مرحبا بالعالم"_s << 15 << QSize(80, 20) << left;
    QTest::newRow("three units, never elided") << u"abc"_s << 15 << QSize(6, 20) << left;
    // Through drawText itself.
    QTest::newRow("line break") << u"two\nlines"_s << 15 << QSize(200, 40) << left;
    // Right alignment makes the trailing spaces matter: counting them or not moves the visible
    // word.
    QTest::newRow("edge spaces") << u"  spaced  "_s << 15 << QSize(200, 20) << right;
    QTest::newRow("tab") << u"a\tb"_s << 15 << QSize(200, 20) << left;
}

void TestPaintedLine::paintsAsDrawText()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(QSize, box);
    QFETCH(int, flags);
    const QFont font = AppTheme::font(pixelSize);
    const auto paint = [&](const QPoint &at, Qt::LayoutDirection direction, bool ours) {
        // The margin catches ink outside the box: at (13, 21) it leaves 27 pixels to the right and
        // 19 below.
        QImage image(box + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        // Widgets paint in the automatic direction, images left to right.
        p.setLayoutDirection(direction);
        p.setFont(font);
        p.setPen(QColor(0xFF1F2937));
        const QRect rect(at, box);
        int width = 0;
        if (ours) {
            width = PaintedLine::draw(&p, rect, flags, text);
        } else {
            // The reference width is that of the elided string, not of the full text.
            const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
            p.drawText(rect, flags, shown);
            width = p.fontMetrics().horizontalAdvance(shown);
        }
        return std::pair(image, width);
    };
    // The first paint lays the line out; the others, elsewhere, reuse it.
    for (const Qt::LayoutDirection direction : {Qt::LayoutDirectionAuto, Qt::LeftToRight, Qt::RightToLeft}) {
        // Coming back to (10, 10) after (13, 21) would expose a layout that kept its earlier
        // offset.
        for (const QPoint &at : {QPoint(10, 10), QPoint(13, 21), QPoint(10, 10)}) {
            const auto [expected, expectedWidth] = paint(at, direction, false);
            const auto [drawn, drawnWidth] = paint(at, direction, true);
            QCOMPARE(drawn, expected);
            QCOMPARE(drawnWidth, expectedWidth);
        }
    }
}

QTEST_MAIN(TestPaintedLine)
#include "tst_painted_line.moc"
