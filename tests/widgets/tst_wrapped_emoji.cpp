// Wrapped text whose colour emoji stand in for themselves: the layout must
// break, size and paint its lines exactly as a plain layout of the same
// text, at every width (a break before, after and at each emoji), with
// links and marks over them.
#include "widgets/text/WrappedEmoji.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

using Formats = QList<QTextLayout::FormatRange>;

class TestWrappedEmoji : public QObject {
    Q_OBJECT

private slots:
    void laysOutAndPaintsAsPlain_data();
    void laysOutAndPaintsAsPlain();
    void hiddenTextHidesItsEmoji();
};

namespace {

QTextCharFormat link(bool underline)
{
    QTextCharFormat format;
    format.setForeground(QColor(0xFF2563EB));
    format.setFontUnderline(underline);
    return format;
}

// Sets no foreground, so marked text keeps the painter's pen.
QTextCharFormat background(const QColor &color)
{
    QTextCharFormat format;
    format.setBackground(color);
    return format;
}

// The layout and the stands made for it travel together, since drawing needs both. The layout sits
// behind a pointer because QTextLayout can't be copied, and Laid is returned by value.
struct Laid {
    std::unique_ptr<QTextLayout> layout;
    QList<WrappedEmoji::Stand> stands;
};

Laid layOut(const QString &text, const QFont &font, const Formats &formats, qreal width, bool standIn)
{
    Laid laid;
    laid.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(Qt::AlignLeft);
    // Breaks at word boundaries where possible and elsewhere when a word is too wide, so even a
    // run of emoji without spaces wraps at narrow widths.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    // standIns fills laid.stands as well as returning formats, which are appended to the caller's.
    // In the plain case it isn't called and stands stays empty.
    laid.layout->setFormats(standIn ? formats + WrappedEmoji::standIns(text, font, formats, laid.stands)
                                    : formats);
    laid.layout->setCacheEnabled(true);
    laid.layout->beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. The width must be set before
    // the height is read, as it decides what the line holds; y then stacks the lines without gaps.
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    laid.layout->endLayout();
    return laid;
}

// Turns the lines into text such as "0+12 h18 w90.5" (start, length, height, natural width), so
// that a failed comparison prints both sets of lines.
QString linesOf(const QTextLayout &layout)
{
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines << u"%1+%2 h%3 w%4"_s.arg(line.textStart())
                     .arg(line.textLength())
                     .arg(line.height())
                     .arg(line.naturalTextWidth());
    }
    return lines.join(u", ");
}

} // namespace

void TestWrappedEmoji::laysOutAndPaintsAsPlain_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<Formats>("formats");
    // Whether the emoji stand in for themselves; right to left text is left
    // to the plain layout.
    QTest::addColumn<bool>("standsIn");
    const QFont body = AppTheme::font(15);
    QTest::newRow("one emoji") << u"See you at 7 😊"_s << body << Formats{} << true;
    QTest::newRow("several, side by side")
        << u"Party 🎉🎉🎉 tonight, bring 🍕 and 🥤 please"_s << body << Formats{} << true;
    // Each of these spans several code points: the family is three emoji and two joiners, 8 UTF-16
    // units in all, and a break must not fall inside it.
    QTest::newRow("joined, flags, skin tones")
        << u"Team 👩‍👩‍👧 trip to 🇯🇵 with 👍🏽 and 🧑🏿‍💻 ok"_s << body
        << Formats{} << true;
    QTest::newRow("variation selectors")
        << u"Peak ⛰️ hike 🏔️🥾 and ❤️ done ☺️"_s << body << Formats{} << true;
    QTest::newRow("emoji only, at breaks")
        << u"😀😃😄😁😆😅🤣😂🙂🙃😉😊😇🥰😍🤩"_s << body << Formats{} << true;
    // Ranges count UTF-16 units: the address starts at 8, its 17 characters end at 24, the blossom
    // takes 25 and 26, and the range of 20 ends with the space at 27. The second blossom stays
    // outside the link.
    QTest::newRow("emoji in a link, underlined")
        << u"Look at www.kestrano.app/🌸 now 🌸"_s << body << Formats{{8, 20, link(true)}} << true;
    QTest::newRow("emoji in a link, plain")
        << u"Look at www.kestrano.app/🌸 now"_s << body << Formats{{8, 20, link(false)}} << true;
    QTest::newRow("marks over and into emoji")
        << u"snacks 🍕🍕 and 🥤 water"_s << body
        << Formats{{7, 4, background(Qt::yellow)}, {15, 1, background(Qt::cyan)}} << true;
    QTest::newRow("bold, italic and code around emoji")
        << u"Very 🔥 bold, slanted 🌊 and code 🐛 end"_s << body << Formats{[] {
               QTextCharFormat bold;
               bold.setFontWeight(QFont::Bold);
               QTextCharFormat italic;
               italic.setFontItalic(true);
               QTextCharFormat code;
               code.setFontFamilies({u"monospace"_s});
               return Formats{{0, 12, bold}, {13, 10, italic}, {24, 12, code}};
           }()}
        << true;
    // The separator forces a second line at every width, with an emoji right before it and another
    // right after.
    QTest::newRow("line separators") << (u"first 🍎"_s + QChar::LineSeparator + u"🍐 second"_s)
                                     << AppTheme::font(13) << Formats{} << true;
    QTest::newRow("right to left, left to the layout") << u"مرحبا 📁 بالعالم"_s << body << Formats{} << false;
}

void TestWrappedEmoji::laysOutAndPaintsAsPlain()
{
    QFETCH(QString, text);
    QFETCH(QFont, font);
    QFETCH(Formats, formats);
    QFETCH(bool, standsIn);
    QList<WrappedEmoji::Stand> stands;
    QCOMPARE(!WrappedEmoji::standIns(text, font, formats, stands).isEmpty(), standsIn);
    QCOMPARE(!stands.isEmpty(), standsIn);
    // The unwrapped width in the base font, without the row's formats. The 2 makes up for the
    // fraction that int drops and leaves a little slack.
    const int natural = int(QFontMetricsF(font).horizontalAdvance(text)) + 2;
    const auto paint = [&](const Laid &laid, qreal width) {
        QImage image(int(width) + 40, int(laid.layout->boundingRect().height()) + 20,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QColor(0xFF1F2937));
        // The half pixel puts the text off the pixel grid, so a stand placed or rounded
        // differently from the layout's own glyph shows up in the image.
        const QPointF origin(10.5, 7);
        laid.layout->draw(&p, origin);
        WrappedEmoji::draw(&p, origin, *laid.layout, laid.stands);
        return image;
    };
    // One pixel at a time, so the line end moves gradually through the text and its emoji.
    for (int width = 24; width <= natural; ++width) {
        const Laid plain = layOut(text, font, formats, width, false);
        const Laid ours = layOut(text, font, formats, width, true);
        QCOMPARE(linesOf(*ours.layout), linesOf(*plain.layout));
        if (paint(ours, width) != paint(plain, width))
            QFAIL(qPrintable(u"paints otherwise at width %1"_s.arg(width)));
        // Runs up to and including text.size(), the cursor place after the last character, and
        // also visits positions inside an emoji's units.
        for (int position = 0; position <= text.size(); ++position) {
            const QTextLine line = plain.layout->lineForTextPosition(position);
            QCOMPARE(ours.layout->lineForTextPosition(position).cursorToX(position),
                     line.cursorToX(position));
        }
    }
}

void TestWrappedEmoji::hiddenTextHidesItsEmoji()
{
    // A covered spoiler draws its text with a transparent pen, which a colour
    // emoji ignores: a plain layout shows the emoji, ours must not.
    const QString text = u"The end: 🍎 twist"_s;
    const QFont font = AppTheme::font(15);
    QTextCharFormat spoiler;
    spoiler.setForeground(Qt::transparent);
    spoiler.setBackground(Qt::gray);
    // The apple takes units 9 and 10, so 8 units from 9 cover it and " twist" to the end.
    const Formats covered{{9, 8, spoiler}};
    const Formats uncovered{{9, 8, background(Qt::gray)}};
    // The red of the apple, which nothing else here paints.
    const auto redPixels = [&](const Formats &formats, bool standIn) {
        const Laid laid = layOut(text, font, formats, 400, standIn);
        QImage image(440, int(laid.layout->boundingRect().height()) + 20,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QColor(0xFF1F2937));
        laid.layout->draw(&p, QPointF(10, 7));
        WrappedEmoji::draw(&p, QPointF(10, 7), *laid.layout, laid.stands);
        p.end();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Adds 1 for a strongly red pixel. The gray background, 160/160/164, passes the
                // red test but fails on green, and the dark pen has a red of only 31.
                red += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100;
            }
        }
        return red;
    };
    QVERIFY(redPixels(covered, false) > 20);
    QVERIFY(redPixels(uncovered, true) > 20);
    QCOMPARE(redPixels(covered, true), 0);
    // Hidden, it still takes the emoji's room.
    for (const qreal width : {60.0, 90.0, 400.0}) {
        QCOMPARE(linesOf(*layOut(text, font, covered, width, true).layout),
                 linesOf(*layOut(text, font, covered, width, false).layout));
    }
}

// Supplies main with the application object that fonts and painting need. The class declares
// Q_OBJECT in a .cpp, so its .moc has to be included here.
QTEST_MAIN(TestWrappedEmoji)
#include "tst_wrapped_emoji.moc"
