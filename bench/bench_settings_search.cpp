// Settings search: the time from a keystroke to the results list shown again
// (matching every entry of the index by title, breadcrumb and keywords, the
// model's reset, the list's layout and paint), beside a bare QString::contains
// loop over the same texts feeding a plain QStringListModel in a bare
// QListView laid out and painted the same way. Median per keystroke over a
// typed sequence of queries.
// Run on demand: bench_settings_search [keystrokes]
#include "BenchFigures.h"
#include "features/settings/SettingsSearchResults.h"
#include "models/SettingsSearchModel.h"

#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>

#include <cstdio>

namespace {

// Shows the list as it is now, as the next frame would.
void showNow(QListView *view)
{
    view->doItemsLayout();
    view->viewport()->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 400;

    // Typing the words people look for, letter by letter, then clearing.
    const QStringList words{"theme", "privacy", "storage", "blocked", "two factor", "language", "cache",
                            "notifications", "zebra", "help", "passcode", "@"};
    QStringList queries;
    for (int i = 0; queries.size() < keystrokes; ++i) {
        const QString &word = words[i % words.size()];
        for (int n = 1; n <= word.size() && queries.size() < keystrokes; ++n)
            queries.append(word.left(n));
    }

    SettingsSearchResults results;
    results.resize(420, 800);
    results.show();

    QStringList texts;
    for (const SettingsEntry &entry : SettingsSearchModel::index())
        texts << entry.title << entry.breadcrumb << entry.keywords;
    QStringListModel bareModel;
    QListView bareView;
    bareView.setModel(&bareModel);
    bareView.setUniformItemSizes(true);
    bareView.resize(420, 800);
    bareView.show();

    QList<double> ours;
    QList<double> bare;
    qsizetype hits = 0;
    for (const QString &query : std::as_const(queries)) {
        ours.append(elapsedMs([&] {
            results.setQuery(query);
            showNow(results.view());
        }));
        hits += results.model()->rowCount();
        bare.append(elapsedMs([&] {
            const QString folded = query.trimmed().toLower();
            QStringList found;
            for (const QString &text : std::as_const(texts))
                if (!folded.isEmpty() && text.contains(folded, Qt::CaseInsensitive))
                    found.append(text);
            bareModel.setStringList(found);
            showNow(&bareView);
        }));
    }
    const double ourMs = median(ours);
    const double bareMs = median(bare);
    std::printf("settings search: %d entries, %d keystrokes, %lld results shown\n",
                int(SettingsSearchModel::index().size()), int(queries.size()), static_cast<long long>(hits));
    std::printf("keystroke to results shown, median: %.3f ms (bare contains loop and QListView: %.3f ms, %.2fx)\n",
                ourMs, bareMs, bareMs > 0 ? ourMs / bareMs : 0.0);
    return 0;
}
