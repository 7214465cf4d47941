/*
 * Shows access requests and removed files in one list, with separate pages for loading, failure
 * and emptiness. The model holds both lists and the state of each row; its loaded and failed
 * signals lead to refresh(), which picks the page. A tap in the list goes through act() to a
 * coroutine, which records its progress in the model with setRow() and loads the lists again on
 * success. Those coroutines can outlive the view, so they check a guarded pointer after waiting.
 */
#include "features/drive/RequestsView.h"

#include "core/Async.h"
#include "features/attach/FilePicking.h"
#include "features/drive/DriveRequestsList.h"
#include "features/drive/DriveSkeleton.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaUploader.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"

#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

RequestsView::RequestsView(DriveService *drive, std::function<void(qint64)> onCount, QWidget *parent)
    : QWidget(parent), m_drive(drive), m_onCount(std::move(onCount))
{
    setObjectName(u"requests-view"_s);
    m_model = new DriveRequestsModel(drive, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_skeleton = new DriveSkeleton(m_stack);
    m_stack->addWidget(m_skeleton);
    m_errorHost = new QWidget(m_stack);
    // A layout built with a widget as parent installs itself there; refresh() relies on it to
    // place the error view.
    new QVBoxLayout(m_errorHost);
    m_stack->addWidget(m_errorHost);
    m_empty =
        new EmptyStateView(u"No requests. When someone asks to open a link that needs your approval, or "
                           "asks for a file you removed, it shows up here."_s,
                           nullptr, m_stack);
    m_empty->setObjectName(u"requests-empty"_s);
    m_stack->addWidget(m_empty);
    m_list = new DriveRequestsList(m_model, m_stack);
    m_stack->addWidget(m_list);
    connect(m_list, &DriveRequestsList::actionTapped, this, &RequestsView::act);
    connect(m_model, &DriveRequestsModel::loaded, this, [this](qint64 count) {
        fetchAvatars();
        refresh();
        if (m_onCount)
            m_onCount(count);
    });
    // Once access requests have been loaded, a failed refresh keeps them on screen and reports
    // itself in a snack bar for four seconds. Before that there is nothing to keep, and refresh()
    // shows the error page.
    connect(m_model, &DriveRequestsModel::failed, this, [this](const QString &text) {
        if (m_model->access())
            showSnackBar(this, u"Couldn't refresh requests: "_s + text, 4000);
        refresh();
    });
    if (m_drive) {
        connect(m_drive, &DriveService::driveEvent, this, [this](const QString &name) {
            if (name == u"share.access_requested"_s || name == u"media.requested"_s ||
                name == u"media.restored"_s)
                load();
        });
    }
    // Picks a page before the first load begins, so the skeleton can show while the model has no
    // lists.
    refresh();
    load();
}

void RequestsView::load()
{
    runDetached(reload(), u"drive"_s, u"requests failed"_s);
}

// The waitable form, which decide() needs to keep its row busy until the new list is in; load()
// starts the same work without waiting.
QCoro::Task<> RequestsView::reload()
{
    co_await m_model->reload();
}

void RequestsView::refresh()
{
    const std::optional<QString> &error = m_model->error();
    if (error && !m_model->access()) {
        // Earlier error views go first, so repeated failures don't pile up in the layout.
        // deleteLater() keeps them alive until the event loop runs again, so a view is not
        // destroyed during a call from it.
        for (QWidget *old : m_errorHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            old->deleteLater();
        m_errorHost->layout()->addWidget(new ErrorStateView(
            *error,
            [this] {
                // The error must be cleared before refresh(), or the same error page would be
                // built again instead of the skeleton.
                m_model->clearError();
                refresh();
                load();
            },
            m_errorHost));
        m_stack->setCurrentWidget(m_errorHost);
    } else if (!m_model->access() || !m_model->removed()) {
        // A list that is not set yet differs from an empty one: both must have arrived before the
        // view can say that there are no requests.
        m_stack->setCurrentWidget(m_skeleton);
    } else if (m_model->rowCount() == 0) {
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
    // Emitted on each refresh, even if the page stays the same.
    emit shown();
}

void RequestsView::fetchAvatars()
{
    // The avatar is 36 logical pixels wide, so at a scale of 1.5 an image of 54 is requested.
    const int width = int(36 * devicePixelRatioF());
    QPointer<DriveRequestsList> list(m_list);
    for (const AccessRequest &request : m_model->access().value_or(QList<AccessRequest>())) {
        if (!request.userAvatarUrl || request.userAvatarUrl->isEmpty())
            continue;
        // The image passed in is ignored; its arrival just triggers a repaint of the list, if that
        // still exists.
        CachedImage::instance().request(*request.userAvatarUrl, width, m_list, [list](const QImage &) {
            if (list)
                list->viewport()->update();
        });
    }
}

// Reads the row's current state, changes it and writes it back, so fields that the change leaves
// alone survive: a progress report keeps the error as it is.
void RequestsView::setRow(Kind kind, const QString &id,
                          const std::function<void(DriveRequestsModel::RowState &)> &change)
{
    DriveRequestsModel::RowState state = m_model->state(kind, id);
    change(state);
    m_model->setState(kind, id, state);
}

void RequestsView::act(Kind kind, const QString &id, const QString &action)
{
    // An action that does not fit the kind of row is dropped silently.
    if (kind == Kind::Access && (action == u"approve"_s || action == u"decline"_s))
        runDetached(decide(id, action == u"approve"_s), u"drive"_s, u"request decision failed"_s);
    else if (kind == Kind::Removed && action == u"stop"_s)
        runDetached(stop(id), u"drive"_s, u"stop requests failed"_s);
    else if (kind == Kind::Removed && action == u"upload"_s)
        runDetached(reupload(id), u"drive"_s, u"restore failed"_s);
}

// The id is taken by value, as in the other two coroutines: it has to live in the coroutine's own
// frame, because the reference that act() received may be gone after the first wait.
QCoro::Task<> RequestsView::decide(QString requestId, bool approve)
{
    // Busy is kept per row, so a running decision does not hold up the others.
    if (!m_drive || m_model->state(Kind::Access, requestId).busy)
        co_return;
    QPointer<RequestsView> self(this);
    setRow(Kind::Access, requestId, [](auto &s) {
        s.busy = true;
        s.error.reset();
    });
    const Settled<void> decided =
        co_await settleWhileAlive(this, m_drive->decideAccessRequest(requestId, approve));
    if (!self)
        co_return;
    if (!decided.ok()) {
        const QString text = DriveTexts::failureText(decided.error);
        setRow(Kind::Access, requestId, [&text](auto &s) {
            s.busy = false;
            s.error = text;
        });
        co_return;
    }
    // The list asks for pending requests only: this one goes with the reload.
    co_await reload();
    // Also runs if the reload failed and the request is still listed, so its buttons work again.
    if (self)
        setRow(Kind::Access, requestId, [](auto &s) { s.busy = false; });
}

QCoro::Task<> RequestsView::stop(QString mediaId)
{
    const DriveRequestsModel::RowState now = m_model->state(Kind::Removed, mediaId);
    // A running upload refuses this too, not just an earlier stop.
    if (!m_drive || now.stopping || now.progress)
        co_return;
    QPointer<RequestsView> self(this);
    setRow(Kind::Removed, mediaId, [](auto &s) {
        s.stopping = true;
        s.error.reset();
    });
    const Settled<void> stopped = co_await settleWhileAlive(this, m_drive->closeFileRequests(mediaId));
    if (!self)
        co_return;
    if (stopped.ok())
        load();
    // Success yields no text, and storing that below removes the row's error.
    const std::optional<QString> text =
        stopped.ok() ? std::nullopt : std::optional(DriveTexts::failureText(stopped.error));
    setRow(Kind::Removed, mediaId, [&text](auto &s) {
        s.stopping = false;
        s.error = text;
    });
}

QCoro::Task<> RequestsView::reupload(QString mediaId)
{
    if (!m_drive || m_model->state(Kind::Removed, mediaId).progress)
        co_return;
    QPointer<RequestsView> self(this);
    const QStringList picked = co_await FilePicking::pickWithFilePicker(this, false);
    if (picked.isEmpty() || !self)
        co_return;
    // Looked up after the picker closes, because the list may have been reloaded meanwhile and the
    // file may no longer be in it.
    const RemovedFile *file = m_model->removedFile(mediaId);
    if (!file)
        co_return;
    // A copy, so the steps below don't depend on the pointer into the model.
    const Media removedMedia = file->media;
    const QString path = picked.first();
    QString mimeType;
    try {
        mimeType = MediaUploader::inspect(path, true).second;
    } catch (...) {
        // The text is made inside the handler, where std::current_exception() still refers to what
        // inspect() threw.
        const QString text = DriveTexts::restoreErrorText(std::current_exception());
        setRow(Kind::Removed, mediaId, [&text](auto &s) { s.error = text; });
        co_return;
    }
    // A photo for a photo, a video for a video: checked before any upload.
    if (DriveTexts::categoryOfMime(mimeType) != DriveTexts::categoryOfMedia(removedMedia)) {
        setRow(Kind::Removed, mediaId, [](auto &s) { s.error = DriveTexts::restoreMismatchText(); });
        co_return;
    }
    // Setting progress marks the row as uploading; from here reupload() and stop() turn away
    // further calls for this file.
    setRow(Kind::Removed, mediaId, [](auto &s) {
        s.error.reset();
        s.progress = 0.0;
    });
    // The callback keeps its own copy of the id and a guarded pointer, so a late report finds its
    // row by id or does nothing.
    const Settled<void> restored = co_await settleWhileAlive(
        this, m_drive->restoreRemovedFile(mediaId, path, [self, mediaId](double progress) {
            if (self)
                self->setRow(Kind::Removed, mediaId, [progress](auto &s) { s.progress = progress; });
        }));
    if (!self)
        co_return;
    if (restored.ok())
        load();
    const std::optional<QString> text =
        restored.ok() ? std::nullopt : std::optional(DriveTexts::restoreErrorText(restored.error));
    // Ends the upload on either outcome; without the reset the row would refuse both actions from
    // then on.
    setRow(Kind::Removed, mediaId, [&text](auto &s) {
        s.progress.reset();
        s.error = text;
    });
}
