// Typing into the composer: a draft of about 4,000 code points full of
// formatting entities and emoji, one keystroke at a time in the middle of the
// text. Each keystroke moves the entities, re-highlights the edited block and
// looks up emoji and mention suggestions; printed as the median and 99th
// percentile per keystroke beside a bare QTextEdit taking the same keys.
// The same is measured once more on the draft without its emoji: shaping a
// colour-emoji glyph costs the text engine a bitmap decode each time the
// paragraph is laid out again, which is most of a keystroke's time.
// Run on demand: bench_composer [keystrokes]
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EmojiSuggestionStrip.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "widgets/theme/AppTheme.h"

#include "BenchFigures.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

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
    return 0;
}
