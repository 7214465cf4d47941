/*
 * Moves drive rows to the Trash, deletes them for good and empties the Trash, then reports the
 * outcome in a snack bar. Bulk runs go through removeEach, which sends one request at a time and
 * sorts the rows into succeeded, failed or set aside; report turns that into text. When exactly
 * one file is set aside, its own delete dialog follows. Dialogs and requests suspend the run, so
 * the drive and the screen are held through guarded pointers that may turn null meanwhile.
 */
#include "features/drive/DeleteFileDialog.h"
#include "features/drive/DriveActions.h"
#include "features/drive/DriveConfirmDialog.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/session/ServerFailure.h"
#include "services/session/SessionService.h"

using namespace Qt::StringLiterals;

// Files that chats still show cannot go to the Trash or be deleted from the
// drive: they are set aside and deleted one at a time as files, which frees
// their space while the messages stay and say the owner removed them.

QCoro::Task<DriveActions::Outcome> DriveActions::removeEach(QList<DriveRow> rows, Step step) const
{
    Outcome outcome;
    // A failing row doesn't stop the loop, so each row ends up in succeeded, failed or setAside.
    for (const DriveRow &row : rows) {
        std::exception_ptr error;
        try {
            co_await step(row);
            ++outcome.succeeded;
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            continue;
        // A row set aside stays out of both counts. Without media there is no file id for the
        // delete dialog, so such a row counts as failed even with this refusal code.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
        if (refusal && refusal->code == u"in_chats"_s && row.media) {
            outcome.setAside.append(row);
            continue;
        }
        ++outcome.failed;
        if (!outcome.firstError)
            outcome.firstError = DriveTexts::failureText(error);
    }
    co_return outcome;
}

QString DriveActions::report(const Outcome &outcome, const Texts &texts)
{
    // A single set-aside file adds no text because the callers open a dialog for it. With 3 rows
    // done and 2 set aside, the bulk result is followed by a space and "2 files are also in chats;
    // …".
    QString text;
    if (outcome.succeeded + outcome.failed > 0)
        text = DriveTexts::bulkResult(outcome.succeeded, outcome.failed, texts, outcome.firstError).text;
    if (outcome.setAside.size() >= 2) {
        if (!text.isEmpty())
            text += u' ';
        text += QString::number(outcome.setAside.size()) +
                u" files are also in chats; delete them one at a time."_s;
    }
    return text;
}

// Needs row.media to be set, since its id is read without a check. Pass true for clear while the
// selection still stands.
QCoro::Task<> DriveActions::deleteSetAside(DriveRow row, bool clear) const
{
    if (!alive())
        co_return;
    const bool deleted =
        co_await DeleteFileDialog::showDeleteFileDialog(m_context, m_drive, row.media->id, row.name);
    if (!deleted || !alive())
        co_return;
    if (clear && m_hooks.clearSelection)
        m_hooks.clearSelection();
    if (m_hooks.changed)
        m_hooks.changed();
    say(u"Deleted"_s);
}

QCoro::Task<> DriveActions::trash(QList<DriveRow> rows) const
{
    QList<DriveRow> send;
    QList<DriveRow> setAside;
    for (const DriveRow &row : rows)
        (row.item && row.item->inChats && row.media ? setAside : send).append(row);
    // removeEach keeps the step in its own coroutine frame, so the captured drive pointer lives
    // through the awaited requests.
    Outcome outcome = co_await removeEach(send, [drive = m_drive](DriveRow row) -> QCoro::Task<> {
        if (!drive || !row.item)
            ServerFailure::raiseUnreachable();
        co_await drive->trashItem(row.item->id);
    });
    outcome.setAside = setAside + outcome.setAside;
    // With nothing sent the selection stays until the dialog below reports a deletion, which is
    // why that call passes true.
    if (!send.isEmpty()) {
        if (m_hooks.clearSelection)
            m_hooks.clearSelection();
        if (m_hooks.changed)
            m_hooks.changed();
    }
    const QString text = report(outcome, countedTexts(u"Moved to Trash"_s, u"Moved N items to Trash"_s));
    if (!text.isEmpty())
        say(text);
    if (outcome.setAside.size() == 1)
        co_await deleteSetAside(outcome.setAside.first(), true);
}

QCoro::Task<> DriveActions::deleteForever(QList<DriveRow> rows) const
{
    if (!alive())
        co_return;
    const QString title = rows.size() == 1 ? u"Delete “"_s + rows.first().name + u"” forever?"_s
                                           : u"Delete %1 items forever?"_s.arg(rows.size());
    // Filled inside the dialog's callback and read after the dialog returns, so both sides share
    // one list.
    auto setAside = std::make_shared<QList<DriveRow>>();
    const DriveActions self = *this;
    const bool confirmed = co_await DriveConfirmDialog::showConfirmDialog(
        m_context, title, u"They can't be brought back. Links to them stop working."_s, u"Delete forever"_s,
        [self, rows, setAside]() -> QCoro::Task<> {
            const Outcome outcome =
                co_await self.removeEach(rows, [drive = self.m_drive](DriveRow row) -> QCoro::Task<> {
                    if (!drive || !row.item)
                        ServerFailure::raiseUnreachable();
                    co_await drive->deleteItem(row.item->id);
                });
            *setAside = outcome.setAside;
            if (self.m_hooks.clearSelection)
                self.m_hooks.clearSelection();
            if (self.m_hooks.changed)
                self.m_hooks.changed();
            const QString text = report(outcome, countedTexts(u"Deleted"_s, u"Deleted N items"_s));
            if (!text.isEmpty())
                self.say(text);
        });
    // The callback has already cleared the selection, hence false.
    if (confirmed && setAside->size() == 1)
        co_await deleteSetAside(setAside->first(), false);
}

QCoro::Task<> DriveActions::deleteChatFile(DriveRow row) const
{
    co_await deleteSetAside(row, false);
}

QCoro::Task<> DriveActions::emptyTrash() const
{
    if (!alive())
        co_return;
    const DriveActions self = *this;
    co_await DriveConfirmDialog::showConfirmDialog(
        m_context, u"Empty Trash?"_s,
        u"Everything in the Trash is deleted for good and stops counting toward your storage."_s,
        u"Empty Trash"_s, [self]() -> QCoro::Task<> {
            if (!self.m_drive)
                ServerFailure::raiseUnreachable();
            // A failed request throws out of the callback here, so neither the changed hook nor
            // the message follows.
            co_await self.m_drive->emptyTrash();
            if (self.m_hooks.changed)
                self.m_hooks.changed();
            self.say(u"Trash emptied"_s);
        });
}

// A member coroutine keeps just the this pointer, which would dangle if it were started on a
// temporary; the parameter lives in this frame until the inner run ends.
QCoro::Task<> DriveActions::emptyTrashWith(DriveActions actions)
{
    co_await actions.emptyTrash();
}
