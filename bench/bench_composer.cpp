// Typing into the composer: a draft of about 4,000 code points full of
// formatting entities and emoji, one keystroke at a time in the middle of the
// text. Each keystroke moves the entities, re-highlights the edited block and
// looks up emoji and mention suggestions; printed as the median and 99th
// percentile per keystroke beside a bare QTextEdit taking the same keys.
// Run on demand: bench_composer [keystrokes]
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EmojiSuggestionStrip.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/MentionSuggestions.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QElapsedTimer>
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
Draft longDraft(int codePoints)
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
        draft.text += word + (words % 8 == 7 ? QStringLiteral(" 😀 ") : QStringLiteral(" "));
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
    QElapsedTimer clock;
    for (int i = 0; i < keys; ++i) {
        clock.start();
        QTest::keyClick(&field, char('a' + i % 26));
        times.append(clock.nsecsElapsed() / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int keys = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const Draft draft = longDraft(4000);

    QTextEdit bare;
    bare.resize(600, 200);
    bare.setPlainText(draft.text);
    bare.show();
    const QList<double> baseline = typeInto(bare, keys);

    EntityTextController controller;
    ComposerTextEdit field(&controller);
    EmojiSuggestionStrip strip(&controller);
    MentionSuggestions mentions(
        &controller, [](QString) -> QCoro::Task<QList<GroupMember>> { co_return {}; }, std::nullopt);
    field.resize(600, 200);
    controller.setWithEntities(draft.text, draft.entities);
    field.show();
    const QList<double> composer = typeInto(field, keys);

    std::printf("composer typing: %lld UTF-16 units, %lld entities, %d keystrokes in the middle\n",
                static_cast<long long>(draft.text.size()), static_cast<long long>(draft.entities.size()),
                keys);
    std::printf("  composer (entities, highlight, suggestions): median %.3f ms, p99 %.3f ms per keystroke\n",
                percentile(composer, 0.5), percentile(composer, 0.99));
    std::printf("  bare QTextEdit:                              median %.3f ms, p99 %.3f ms per keystroke\n",
                percentile(baseline, 0.5), percentile(baseline, 0.99));
    std::printf("  entities kept: %lld\n", static_cast<long long>(controller.entities().size()));
    return 0;
}
