// Typing into the composer: a draft of about 4,000 code points full of
// formatting entities and emoji, one keystroke at a time in the middle of the
// text. Each keystroke moves the entities, re-highlights the edited block and
// looks up emoji and mention suggestions; printed as the median and 99th
// percentile per keystroke beside a bare QTextEdit taking the same keys.
// The same is measured once more on the draft without its emoji: shaping a
// colour-emoji glyph costs the text engine a bitmap decode each time the
// paragraph is laid out again, which is most of a keystroke's time.
// Then rich paste: clipboard HTML of many formatted paragraphs turned into
// text and entities, at two sizes four times apart, beside libxml2's parse
// of the same markup alone; the times grow with the markup as the parse's do.
// Run on demand: bench_composer [keystrokes] [paragraphs]
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EmojiSuggestionStrip.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "features/composer/RichPaste.h"
#include "widgets/theme/AppTheme.h"

#include "BenchFigures.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Draft {
    QString text;
    QList<TextEntity> entities;
};

// Sentences with an emoji each and a span of formatting on every third word.
Draft longDraft(int codePoints, bool emoji = true)
{
    static const QStringList kinds{QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("code"),
                                   QStringLiteral("spoiler"), QStringLiteral("underline")};
    Draft draft;
    int words = 0;
    while (draft.text.size() < codePoints) {
        const QString word = QStringLiteral("word%1").arg(words % 97);
        if (words % 3 == 0)
            draft.entities.append(
                {.type = kinds.at(words % kinds.size()), .offset = draft.text.size(), .length = word.size()});
        draft.text += word + (emoji && words % 8 == 7 ? QStringLiteral(" 😀 ") : QStringLiteral(" "));
        ++words;
    }
    return draft;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0
                            : values.at(std::min<qsizetype>(values.size() - 1, qsizetype(values.size() * p)));
}

// Types `keys` letters in the middle of the field, one event each.
QList<double> typeInto(QTextEdit &field, int keys)
{
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(field.document()->characterCount() / 2);
    field.setTextCursor(cursor);
    QList<double> times;
    for (int i = 0; i < keys; ++i)
        times.append(elapsedMs([&] { QTest::keyClick(&field, char('a' + i % 26)); }));
    return times;
}

struct Figures {
    QList<double> composer;
    QList<double> bare;
    qsizetype entitiesKept = 0;
};

Figures measure(const Draft &draft, int keys)
{
    Figures figures;
    QTextEdit bare;
    bare.resize(600, 200);
    bare.setPlainText(draft.text);
    bare.show();
    figures.bare = typeInto(bare, keys);

    EntityTextController controller;
    ComposerTextEdit field(&controller);
    EmojiSuggestionStrip strip(&controller);
    MentionSuggestions mentions(
        &controller, [](QString) -> QCoro::Task<QList<GroupMember>> { co_return {}; }, std::nullopt);
    field.resize(600, 200);
    controller.setWithEntities(draft.text, draft.entities);
    field.show();
    figures.composer = typeInto(field, keys);
    figures.entitiesKept = controller.entities().size();
    return figures;
}

void print(const char *title, const Draft &draft, const Figures &figures, int keys)
{
    std::printf("%s: %lld UTF-16 units, %lld entities, %d keystrokes in the middle\n", title,
                static_cast<long long>(draft.text.size()), static_cast<long long>(draft.entities.size()),
                keys);
    std::printf("  composer (entities, highlight, suggestions): median %.3f ms, p99 %.3f ms per keystroke\n",
                percentile(figures.composer, 0.5), percentile(figures.composer, 0.99));
    std::printf("  bare QTextEdit:                              median %.3f ms, p99 %.3f ms per keystroke\n",
                percentile(figures.bare, 0.5), percentile(figures.bare, 0.99));
    std::printf("  entities kept: %lld\n", static_cast<long long>(figures.entitiesKept));
}

// Paragraphs as a browser copies them: a link, bold and italic words, and
// blanks at the end of each that the paste trims.
QString pastedMarkup(int paragraphs)
{
    QString markup = QStringLiteral("<html><body>");
    for (int i = 0; i < paragraphs; ++i)
        markup +=
            QStringLiteral("<p>Line %1 <b>bold</b> <a href='https://example.org/%1'>link</a> <i>it </i></p>")
                .arg(i);
    return markup + QStringLiteral("</body></html>");
}

void measurePaste(int paragraphs)
{
    for (const int count : {paragraphs, paragraphs * 4}) {
        const QString markup = pastedMarkup(count);
        if (markup.size() > PastedText::kMaxHtmlLength) {
            std::printf("rich paste: %d paragraphs are past the bound, not measured\n", count);
            continue;
        }
        const QByteArray utf8 = markup.toUtf8();
        QList<double> pasteTimes;
        QList<double> bareTimes;
        qsizetype entities = 0;
        for (int run = 0; run < 5; ++run) {
            pasteTimes.append(elapsedMs([&] { entities = RichPaste::htmlToPasted(markup).entities.size(); }));
            bareTimes.append(elapsedMs([&] {
                xmlFreeDoc(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                          HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                              HTML_PARSE_NONET));
            }));
        }
        std::printf("rich paste: %d paragraphs, %lld UTF-16 units of markup, %lld entities\n", count,
                    static_cast<long long>(markup.size()), static_cast<long long>(entities));
        std::printf("  paste (parse, walk, entities): median %.3f ms\n", median(pasteTimes));
        std::printf("  bare libxml2 parse:            median %.3f ms\n", median(bareTimes));
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int keys = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const Draft draft = longDraft(4000);
    print("composer typing", draft, measure(draft, keys), keys);
    const Draft plain = longDraft(4000, false);
    print("composer typing, no emoji", plain, measure(plain, keys), keys);
    measurePaste(argc > 2 ? std::max(1, atoi(argv[2])) : 2500);
    return 0;
}
