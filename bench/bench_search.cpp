// Global search over many cached chats and saved contacts: the time from a
// keystroke to the ranked local results (the search screen's local step:
// rank the chats of the scope, then the contacts who are not their peers,
// then lay out the result rows), beside a bare case-insensitive substring
// scan of the same titles and names. Median per keystroke over a typed
// sequence of queries.
// Run on demand: bench_search [chats] [contacts] [keystrokes]
#include "BenchFigures.h"
#include "models/LocalSearchIndex.h"
#include "models/SearchResultsModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

const QStringList kWords{QStringLiteral("Anna"),   QStringLiteral("Bell"),      QStringLiteral("Carlos"),
                         QStringLiteral("Dübois"), QStringLiteral("Eva"),       QStringLiteral("Fatima"),
                         QStringLiteral("Grün"),   QStringLiteral("Hiroshi"),   QStringLiteral("Isabel"),
                         QStringLiteral("José"),   QStringLiteral("Katarzyna"), QStringLiteral("Lee")};

// The first word changes with each index and the second with every seventh, so the pairs vary,
// while the number at the end keeps each name unique. Index 100 gives words 4 (100 % 12) and 2 (14
// % 12): "Eva Carlos 100".
QString nameOf(int i)
{
    return kWords[i % kWords.size()] + QLatin1Char(' ') + kWords[(i / 7) % kWords.size()] +
           QStringLiteral(" %1").arg(i);
}

// The rows go through the JSON reader instead of being filled in by hand. Every third chat is
// direct and takes its name from the peer; the rest are groups and channels with a name of their
// own. Chat 4 is a group (4 % 3 is 1) called "Eva Anna 4 team 🚀".
Chat benchChat(int i)
{
    QJsonObject json{{"id", QStringLiteral("c%1").arg(i)},
                     {"last_sequence", 1},
                     {"unread_count", 0},
                     {"created_at", "2026-01-01T00:00:00Z"}};
    if (i % 3 == 0) {
        json.insert("type", "direct");
        json.insert("peer", QJsonObject{{"id", QStringLiteral("p%1").arg(i)},
                                        {"display_name", nameOf(i)},
                                        {"username", QStringLiteral("user%1").arg(i)}});
    } else {
        json.insert("type", i % 3 == 1 ? "group" : "channel");
        json.insert("name", nameOf(i) + QStringLiteral(" team 🚀"));
    }
    return Chat::fromJson(JsonValue::fromQt(json));
}

// Contact ids start with u and peer ids with p, so no contact here shares an id with a chat's
// peer. Every fourth contact also has a name of its own beside the user's: contact 4 is "José
// Dübois 21" as a user and "Anna Bell 12" as saved.
Contact benchContact(int i)
{
    QJsonObject user{{"id", QStringLiteral("u%1").arg(i)},
                     {"display_name", nameOf(i * 5 + 1)},
                     {"username", QStringLiteral("friend%1").arg(i)}};
    QJsonObject json{{"user", user}, {"created_at", "2026-01-01T00:00:00Z"}};
    if (i % 4 == 0)
        json.insert("display_name", nameOf(i * 3));
    return Contact::fromJson(JsonValue::fromQt(json));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int chats = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int contacts = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int keystrokes = argc > 3 ? std::atoi(argv[3]) : 200;

    QList<Chat> chatRows;
    chatRows.reserve(chats);
    for (int i = 0; i < chats; ++i)
        chatRows.append(benchChat(i));
    QList<Contact> contactRows;
    contactRows.reserve(contacts);
    for (int i = 0; i < contacts; ++i)
        contactRows.append(benchContact(i));

    // The rows already exist when the clock starts, so this figure holds only the index's own
    // preparation, and the keystroke times leave it out.
    QElapsedTimer build;
    build.start();
    LocalSearchIndex index;
    index.setChats(chatRows);
    index.setContacts(contactRows);
    const double buildMs = build.nsecsElapsed() / 1e6;

    // The bare baseline scans the same names, without ranking.
    QStringList titles;
    titles.reserve(chats + contacts);
    for (const Chat &chat : std::as_const(chatRows))
        titles.append(chat.title());
    for (const Contact &contact : std::as_const(contactRows))
        titles.append(LocalSearchIndex::contactName(contact));

    // Typing names letter by letter, as a person does.
    QStringList queries;
    // Each word adds its prefixes, "a", "an", "ann", "anna", then "b", "be" and so on. The twelve
    // words give 62 queries, so the default 200 go through the list three times and stop after
    // "carlos" in the fourth. Both loops check the size, so the count is exact even in the middle
    // of a word.
    for (int i = 0; queries.size() < keystrokes; ++i) {
        const QString word = kWords[i % kWords.size()].toLower();
        for (int n = 1; n <= word.size() && queries.size() < keystrokes; ++n)
            queries.append(word.left(n));
    }

    // One model serves all queries, so each keystroke pays for replacing the rows of the one
    // before.
    SearchResultsModel model;
    QList<double> ours;
    QList<double> bare;
    qsizetype hits = 0;
    qsizetype bareHits = 0;
    for (const QString &query : std::as_const(queries)) {
        // The clock covers the search and the laying out of rows in setState; the hits are added
        // up only after it has been read.
        QElapsedTimer timer;
        timer.start();
        const LocalSearchIndex::Hits found = index.search(query, LocalSearchIndex::Scope::forKey("all"));
        SearchResultsModel::State state;
        state.query = query;
        state.localChats = found.chats;
        state.contacts = found.contacts;
        state.loading = true;
        model.setState(state);
        ours.append(timer.nsecsElapsed() / 1e6);
        hits += found.chats.size() + found.contacts.size();

        // The scan runs right after the search for the same query, so both medians are taken over
        // the same queries under like conditions. Its matches are summed and printed, which keeps
        // the loop from being optimised away.
        timer.restart();
        qsizetype matched = 0;
        for (const QString &title : std::as_const(titles))
            matched += title.contains(query, Qt::CaseInsensitive) ? 1 : 0;
        bare.append(timer.nsecsElapsed() / 1e6);
        bareHits += matched;
    }
    std::printf("search: %d chats, %d contacts, index built in %.1f ms\n", chats, contacts, buildMs);
    std::printf(
        "keystroke to ranked local results, median of %d: %.3f ms (bare case-insensitive substring scan: "
        "%.3f ms, %.2fx); %lld hits vs %lld\n",
        int(queries.size()), median(ours), median(bare), median(bare) > 0 ? median(ours) / median(bare) : 0.0,
        static_cast<long long>(hits), static_cast<long long>(bareHits));
    return 0;
}
