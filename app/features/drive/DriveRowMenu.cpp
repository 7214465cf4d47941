/*
 * Offers a row's actions in a menu at the given point, or in a sheet when there is none, then runs
 * the chosen one. Both ways yield an action id, and a dismissed choice runs nothing.
 */
#include "features/drive/DriveRowMenu.h"

#include "features/drive/DriveRowSheetHead.h"
#include "features/drive/DriveThumbnails.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/SheetDialog.h"

using namespace Qt::StringLiterals;

namespace DriveRowMenu {

// The row and actions are taken by value because the coroutine outlives the caller's arguments
// while it waits.
QCoro::Task<> showRowActions(QWidget *context, DriveRow row, QList<DriveAction> actions,
                             std::optional<QPoint> globalPos, QPointer<DriveThumbnails> thumbnails)
{
    if (actions.isEmpty() || !context)
        co_return;
    std::optional<QString> chosen;
    if (globalPos) {
        KeyedMenu menu(context, u"action"_s);
        for (const DriveAction &a : actions)
            menu.add(a.id, a.label, a.icon, a.destructive);
        chosen = co_await menu.choose(*globalPos);
    } else {
        QList<SheetDialog::Row> rows;
        for (const DriveAction &a : actions)
            rows.append({a.id, a.label, a.icon, u"action-"_s + a.id, QString(), a.destructive});
        chosen = co_await SheetDialog::ask(context, QString(), rows, u"drive-row-sheet"_s, QString(),
                                           new DriveRowSheetHead(row, thumbnails));
    }
    if (!chosen)
        co_return;
    for (const DriveAction &a : actions) {
        if (a.id == *chosen) {
            // The action is awaited, so the task finishes only after its work does.
            co_await a.run();
            break;
        }
    }
}

} // namespace DriveRowMenu
