// The recent-actions log: (1) reading and describing one page of mixed kinds
// (the answer's text read into entries as the service reads it, and their
// sentences) beside a bare QJsonDocument::fromJson of the same bytes
// in the same run; (2) the viewport paint of a long loaded log while it
// scrolls, beside a bare QListView of the same headlines. Medians.
// Run on demand: bench_recent_actions [page entries] [rounds] [loaded entries] [steps]
#include "BenchFigures.h"
#include "ListScrolling.h"
#include "features/groups/RecentActionsDelegate.h"
#include "models/RecentActionsModel.h"
#include "records/AdminLogEntry.h"
#include "records/JsonValue.h"
#include "services/groups/AdminLogPage.h"
#include "services/groups/AdminLogText.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

// One entry of each shape the log holds, in turn.
QJsonObject entryJson(int i)
{
    // The table is a function-local static, built on the first call and then only read, so filling
    // thousands of entries does not rebuild it. Each kind carries the details keys its own
    // sentence may need; member_left has an empty object, which covers an entry with nothing
    // beside actor and target.
    static const QList<QPair<QString, QJsonObject>> kinds{
        {QStringLiteral("member_joined"), {{QStringLiteral("invite_code"), QStringLiteral("k3y")}}},
        {QStringLiteral("member_banned"),
         {{QStringLiteral("reason"),
           QStringLiteral("Posted the same spam link in every thread for a week 🙄")}}},
        {QStringLiteral("message_edited"),
         {{QStringLiteral("from"), QStringLiteral("Meet at 8")},
          {QStringLiteral("to"), QStringLiteral("Meet at 9 by the old bridge, bring headlamps")}}},
        {QStringLiteral("admin_changed"),
         {{QStringLiteral("role"), QStringLiteral("moderator")},
          {QStringLiteral("title"), QStringLiteral("Night shift 🌙")},
          {QStringLiteral("rights"),
           QJsonObject{{QStringLiteral("pin_messages"), true}, {QStringLiteral("delete_messages"), true}}}}},
        {QStringLiteral("member_restricted"),
         {{QStringLiteral("permissions"),
           QJsonObject{{QStringLiteral("send_photos"), false}, {QStringLiteral("send_videos"), false}}}}},
        {QStringLiteral("slow_mode_changed"), {{QStringLiteral("to"), 300}}},
        {QStringLiteral("info_changed"),
         {{QStringLiteral("name"),
           QJsonObject{{QStringLiteral("to"), QStringLiteral("Hikers of the far north ⛰️")}}}}},
        {QStringLiteral("member_left"), {}},
        {QStringLiteral("message_deleted"),
         {{QStringLiteral("type"), QStringLiteral("photo")},
          {QStringLiteral("body"), QStringLiteral("Sunrise")}}},
        {QStringLiteral("messages_deleted_all"), {{QStringLiteral("count"), 27}}},
    };
    // The index wraps round the ten kinds, so a page is an even mix whatever its length. Entry 13
    // takes index 3, admin_changed, with actor u6 (13 % 7) and target u13 (13 % 5 + 10). Actors
    // stay within u0 to u6 and targets within u10 to u14, so nobody acts on themselves.
    const auto &[kind, details] = kinds.at(i % kinds.size());
    return {{QStringLiteral("id"), QStringLiteral("e%1").arg(i)},
            {QStringLiteral("action"), kind},
            {QStringLiteral("actor"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("u%1").arg(i % 7)},
                         {QStringLiteral("display_name"), QStringLiteral("Bo Brown 🦊 %1").arg(i % 7)}}},
            {QStringLiteral("target"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("u%1").arg(i % 5 + 10)},
                         {QStringLiteral("display_name"), QStringLiteral("Cyrille Montgomery-Whitfield")}}},
            {QStringLiteral("details"), details},
            {QStringLiteral("created_at"),
             QDateTime::currentDateTimeUtc().addSecs(-30 * i).toString(Qt::ISODate)}};
}

// The cursor names the last entry, so 200 entries give ids e0 to e199 and the cursor e199. Compact
// output leaves out indentation, which would otherwise add bytes that both parsers have to skip.
QByteArray pageBytes(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(entryJson(i));
    return QJsonDocument(
               QJsonObject{{QStringLiteral("data"), items},
                           {QStringLiteral("meta"), QJsonObject{{QStringLiteral("next_cursor"),
                                                                 QStringLiteral("e%1").arg(count - 1)}}}})
        .toJson(QJsonDocument::Compact);
}

// What the service and the screen do with an answer: the page read from its
// text as the service reads it (each entry on its own), and the sentences.
int readAndDescribe(const QByteArray &bytes)
{
    // Only the raw text is filled in, so parsing it falls within the timed call, as it does for
    // the bare parser.
    ApiAnswer answer;
    answer.text = bytes;
    const Page<AdminLogEntry> page = AdminLogPage::read(answer);
    int described = 0;
    // Counting the headlines that are not empty gives the caller a result that depends on every
    // sentence, so the work cannot be dropped as unused.
    for (const AdminLogEntry &entry : page.data)
        described += AdminLogText::describe(entry).headline.isEmpty() ? 0 : 1;
    return described;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is picked while QApplication is being constructed, so the variable has
    // to be set first. With the offscreen plugin the views can be shown and painted on a machine
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pageSize = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const int loaded = argc > 3 ? std::atoi(argv[3]) : 5000;
    const int steps = argc > 4 ? std::atoi(argv[4]) : 400;

    const QByteArray bytes = pageBytes(pageSize);
    QList<double> oursMs;
    QList<double> bareMs;
    int sink = 0;
    // The two measurements alternate over the same bytes, so a slow spell of the machine falls on
    // both lists rather than on one of them.
    for (int round = 0; round < rounds; ++round) {
        bareMs.append(elapsedMs([&] { sink += QJsonDocument::fromJson(bytes).isObject() ? 1 : 0; }));
        oursMs.append(elapsedMs([&] { sink += readAndDescribe(bytes); }));
    }
    const double o = median(oursMs);
    const double b = median(bareMs);
    std::printf("recent actions: a page of %d entries (%lld bytes), %d rounds\n", pageSize,
                static_cast<long long>(bytes.size()), rounds);
    std::printf(
        "read and describe, median: %.3f ms (bare QJsonDocument::fromJson: %.3f ms, %.2fx; target 2x)\n", o,
        b, b > 0 ? o / b : 0.0);

    // The second part needs loaded entries, not a page, so each is read singly and outside any
    // timing. The headlines are kept beside them to give the bare view the same words to draw.
    QList<AdminLogEntry> entries;
    QStringList headlines;
    for (int i = 0; i < loaded; ++i) {
        const AdminLogEntry entry = AdminLogEntry::fromJson(JsonValue::fromQt(entryJson(i)));
        entries.append(entry);
        headlines.append(AdminLogText::describe(entry).headline);
    }
    RecentActionsModel model;
    model.setFirstPage(entries, std::nullopt);
    QListView ours;
    ours.setModel(&model);
    // A view does not take ownership of its delegate, so the delegate is made a child of the view
    // and goes with it. The model is declared before the view and therefore outlives it.
    ours.setItemDelegate(new RecentActionsDelegate(&ours));
    ours.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ours.resize(700, 800);
    ours.show();
    QStringListModel bareModel(headlines);
    QListView bare;
    bare.setModel(&bareModel);
    bare.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bare.resize(700, 800);
    bare.show();
    // The show events have to be handled and both layouts completed before the scroll bars are
    // read below; until then their maximum may not yet cover all rows.
    QApplication::processEvents();
    ours.doItemsLayout();
    bare.doItemsLayout();
    QList<double> oursPaint;
    QList<double> barePaint;
    const int oursMax = ours.verticalScrollBar()->maximum();
    const int bareMax = bare.verticalScrollBar()->maximum();
    for (int i = 0; i < steps; ++i) {
        // The position runs from 0 to 1 and is scaled by each view's own maximum, as rows of
        // different heights give different ranges. With 400 steps, step 100 is 100 / 399, or about
        // 0.25, and step 399 is exactly 1. The lower bound of 1 avoids 0 / 0 when there is a
        // single step.
        const double at = double(i) / std::max(1, steps - 1);
        oursPaint.append(scrollStepMs(ours, int(at * oursMax)));
        barePaint.append(scrollStepMs(bare, int(at * bareMax)));
    }
    const double op = median(oursPaint);
    const double bp = median(barePaint);
    std::printf("%d loaded entries, %d scroll steps\n", loaded, steps);
    std::printf("viewport paint while scrolling, median: %.3f ms (bare QListView of the headlines: %.3f ms, "
                "%.2fx; target 3x and under 4 ms)\n",
                op, bp, bp > 0 ? op / bp : 0.0);
    // Feeding the sink into the exit status makes the timed results count for something; a run
    // that parsed and described nothing ends with 1.
    return sink > 0 ? 0 : 1;
}
