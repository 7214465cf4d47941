#include "features/drive/RequestsView.h"

#include "core/Async.h"
#include "features/drive/DriveSkeleton.h"
#include "features/drive/RemovedFileRow.h"
#include "features/drive/RequestRow.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *heading(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(14, QFont::DemiBold));
    label->setStyleSheet(u"color: %1; padding: 12px 16px 4px 16px;"_s.arg(colors().accent.name()));
    return label;
}

} // namespace

RequestsView::RequestsView(DriveService *drive, std::function<void(qint64)> onCount, QWidget *parent)
    : QWidget(parent), m_drive(drive), m_onCount(std::move(onCount))
{
    setObjectName(u"requests-view"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_skeleton = new DriveSkeleton(m_stack);
    m_stack->addWidget(m_skeleton);
    m_errorHost = new QWidget(m_stack);
    new QVBoxLayout(m_errorHost);
    m_stack->addWidget(m_errorHost);
    m_empty =
        new EmptyStateView(u"No requests. When someone asks to open a link that needs your approval, or "
                           "asks for a file you removed, it shows up here."_s,
                           nullptr, m_stack);
    m_empty->setObjectName(u"requests-empty"_s);
    m_stack->addWidget(m_empty);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(u"requests-list"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 16);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_list);
    m_stack->addWidget(m_scroll);
    if (m_drive) {
        connect(m_drive, &DriveService::driveEvent, this, [this](const QString &name) {
            if (name == u"share.access_requested"_s || name == u"media.requested"_s ||
                name == u"media.restored"_s)
                load();
        });
    }
    refresh();
    load();
}

void RequestsView::load()
{
    runDetached(reload(), u"drive"_s, u"requests failed"_s);
}

QCoro::Task<> RequestsView::reload()
{
    if (!m_drive)
        co_return;
    QPointer<RequestsView> self(this);
    const quint64 generation = ++m_generation;
    // Both lists at once.
    QCoro::Task<QList<AccessRequest>> accessTask = m_drive->accessRequests();
    QCoro::Task<QList<RemovedFile>> removedTask = m_drive->removedFiles();
    const Settled<QList<AccessRequest>> access = co_await settleWhileAlive(this, std::move(accessTask));
    const Settled<QList<RemovedFile>> removed = co_await settleWhileAlive(this, std::move(removedTask));
    if (!self || generation != m_generation)
        co_return;
    if (!access.ok() || !removed.ok()) {
        m_error = DriveTexts::failureText(access.ok() ? removed.error : access.error);
        if (m_access)
            showSnackBar(this, u"Couldn't refresh requests: "_s + *m_error, 4000);
        refresh();
        co_return;
    }
    m_error.reset();
    m_access = *access.value;
    m_removed = *removed.value;
    const qint64 count = DriveService::requestCount(*m_access, *m_removed);
    if (m_drive)
        m_drive->setStorageRequests(count);
    refresh();
    if (m_onCount)
        m_onCount(count);
}

void RequestsView::refresh()
{
    if (m_error && !m_access) {
        for (QWidget *old : m_errorHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            old->deleteLater();
        m_errorHost->layout()->addWidget(new ErrorStateView(
            *m_error,
            [this] {
                m_error.reset();
                refresh();
                load();
            },
            m_errorHost));
        m_stack->setCurrentWidget(m_errorHost);
    } else if (!m_access || !m_removed) {
        m_stack->setCurrentWidget(m_skeleton);
    } else if (m_access->isEmpty() && m_removed->isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
    } else {
        rebuildList();
        m_stack->setCurrentWidget(m_scroll);
    }
    emit shown();
}

void RequestsView::rebuildList()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Headings go; rows are kept by id and put back in order below.
        if (QWidget *w = item->widget(); w && qobject_cast<QLabel *>(w))
            w->deleteLater();
        delete item;
    }
    QPointer<RequestsView> self(this);
    QHash<QString, QPointer<RequestRow>> requestRows;
    if (!m_access->isEmpty())
        m_rows->addWidget(heading(u"Asking to open your links"_s, u"requests-access-heading"_s, m_list));
    for (const AccessRequest &request : std::as_const(*m_access)) {
        RequestRow *row = m_requestRows.take(request.id);
        if (row) {
            row->setRequest(request);
        } else {
            row = new RequestRow(
                m_drive, request,
                [self]() -> QCoro::Task<> {
                    if (self)
                        co_await self->reload();
                },
                m_list);
        }
        requestRows.insert(request.id, row);
        m_rows->addWidget(row);
    }
    QHash<QString, QPointer<RemovedFileRow>> removedRows;
    if (!m_removed->isEmpty()) {
        m_rows->addWidget(
            heading(u"Files you removed that people asked for"_s, u"requests-removed-heading"_s, m_list));
        auto *line =
            new QLabel(u"Upload the file again to put it back in every chat. Everyone who asked gets a "
                       "notification."_s,
                       m_list);
        line->setObjectName(u"requests-removed-line"_s);
        line->setWordWrap(true);
        line->setFont(AppTheme::font(13));
        line->setStyleSheet(u"color: %1; padding: 0 16px 4px 16px;"_s.arg(colors().textMuted.name()));
        m_rows->addWidget(line);
    }
    for (const RemovedFile &file : std::as_const(*m_removed)) {
        RemovedFileRow *row = m_removedRows.take(file.media.id);
        if (row) {
            row->setFile(file);
        } else {
            row = new RemovedFileRow(
                m_drive, file,
                [self] {
                    if (self)
                        self->load();
                },
                m_list);
        }
        removedRows.insert(file.media.id, row);
        m_rows->addWidget(row);
    }
    // Rows no longer listed go.
    for (const QPointer<RequestRow> &gone : std::as_const(m_requestRows)) {
        if (gone)
            gone->deleteLater();
    }
    for (const QPointer<RemovedFileRow> &gone : std::as_const(m_removedRows)) {
        if (gone)
            gone->deleteLater();
    }
    m_requestRows = requestRows;
    m_removedRows = removedRows;
    m_rows->addStretch(1);
}
