// The member list of a group's info page under load: 10,000 loaded members
// painted viewport by viewport while scrolling, beside a bare QListView over
// a QStandardItemModel of the same names (median paint time of each); then 50
// pages of 200 members appended one page at a time, each append timed beside
// appending the same names to the bare model, and the resets counted (none
// may happen).
// Run on demand: bench_group_members [members] [paints] [pages] [page size]
#include "BenchFigures.h"
#include "features/groups/MemberRowDelegate.h"
#include "models/GroupMembersModel.h"
#include "records/JsonValue.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

GroupMember benchMember(int i)
{
    static const char *roles[] = {"member", "member", "member", "moderator", "admin"};
    QJsonObject user{{"id", QStringLiteral("u%1").arg(i)},
                     {"display_name", QStringLiteral("Member number %1 with a longer name 🌲").arg(i)},
                     {"username", QStringLiteral("member%1").arg(i)},
                     {"last_seen_at", "2026-12-01T10:00:00Z"},
                     {"is_online", i % 9 == 0}};
    QJsonObject json{{"user", user}, {"role", roles[i % 5]}, {"joined_at", "2026-01-01T00:00:00Z"}};
    if (i % 17 == 0)
        json.insert("title", "Trail lead");
    return GroupMember::fromJson(JsonValue::fromQt(json));
}

Chat ownerChat()
{
    return Chat::fromQt(QJsonObject{{"id", "g1"},
                                    {"type", "group"},
                                    {"created_at", "2026-01-01T00:00:00Z"},
                                    {"last_sequence", 0},
                                    {"unread_count", 0},
                                    {"unread_mentions_count", 0},
                                    {"is_owner", true},
                                    {"my_role", "admin"},
                                    {"my_rights", QJsonObject{{"ban_users", true}, {"add_admins", true}}}});
}

void setUp(QListView &view)
{
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(480, 800);
    view.show();
}

// Runs what the last step left for the event loop: the view's delayed layout
// and the repaint that layout asks for, which arrives a turn later. Each timed
// append ends with it, and each starts after it, so a timing holds its own
// view's layout and paint and never the one the other view left pending.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Paints the viewport `paints` times, scrolling by 24 px between paints.
QList<double> paintWhileScrolling(QListView &view, int paints)
{
    QPixmap target(view.viewport()->size());
    QScrollBar *bar = view.verticalScrollBar();
    QList<double> ms;
    for (int i = 0; i < paints; ++i) {
        bar->setValue((i * 24) % std::max(1, bar->maximum()));
        ms.append(elapsedMs([&] { view.viewport()->render(&target); }));
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::instance().apply(Brightness::Light);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int pages = argc > 3 ? std::atoi(argv[3]) : 50;
    const int pageSize = argc > 4 ? std::atoi(argv[4]) : 200;

    QList<GroupMember> members;
    members.reserve(count);
    for (int i = 0; i < count; ++i)
        members.append(benchMember(i));

    GroupMembersModel model(nullptr);
    model.setChat(ownerChat());
    model.setFirstPage(members, std::nullopt);
    MemberRowDelegate delegate;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    setUp(view);

    QStandardItemModel bare;
    for (const GroupMember &member : std::as_const(members))
        bare.appendRow(new QStandardItem(*member.user.displayName));
    QListView bareView;
    bareView.setModel(&bare);
    setUp(bareView);
    app.processEvents();

    const double ours = median(paintWhileScrolling(view, paints));
    const double baseline = median(paintWhileScrolling(bareView, paints));
    std::printf("member list: %d members\n", count);
    std::printf(
        "viewport paint, median of %d: %.3f ms (bare QListView + QStandardItemModel: %.3f ms, %.2fx)\n",
        paints, ours, baseline, baseline > 0 ? ours / baseline : 0.0);

    // Pages as they arrive while scrolling: each one appended to a list that
    // already shows, with a next cursor until the last.
    GroupMembersModel paged(nullptr);
    paged.setChat(ownerChat());
    QListView pagedView;
    pagedView.setModel(&paged);
    pagedView.setItemDelegate(&delegate);
    setUp(pagedView);
    QStandardItemModel barePaged;
    QListView barePagedView;
    barePagedView.setModel(&barePaged);
    setUp(barePagedView);
    int resets = 0;
    QObject::connect(&paged, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QList<double> appendMs, bareMs;
    for (int p = 0; p < pages; ++p) {
        QList<GroupMember> page;
        for (int i = 0; i < pageSize; ++i)
            page.append(benchMember(p * pageSize + i));
        const std::optional<QString> next =
            p + 1 < pages ? std::optional<QString>(QStringLiteral("after-%1").arg(p)) : std::nullopt;
        if (p == 0) {
            paged.setFirstPage(page, next);
            resets = 0; // the first page replaces the empty list; appends must not
        } else {
            settle();
            appendMs.append(elapsedMs([&] {
                paged.appendPage(page, next);
                settle();
            }));
        }
        QList<QStandardItem *> items;
        for (const GroupMember &member : std::as_const(page))
            items.append(new QStandardItem(*member.user.displayName));
        settle();
        bareMs.append(elapsedMs([&] {
            for (QStandardItem *item : std::as_const(items))
                barePaged.appendRow(item);
            settle();
        }));
    }
    const double append = median(appendMs);
    const double bareAppend = median(bareMs);
    std::printf(
        "append of a %d-member page, median of %lld: %.3f ms (bare model: %.3f ms, %.2fx), resets: %d\n",
        pageSize, qlonglong(appendMs.size()), append, bareAppend, bareAppend > 0 ? append / bareAppend : 0.0,
        resets);
    return resets == 0 ? 0 : 1;
}
