/*
 * Shows one removed file and runs its two actions as coroutines. The stored file, upload progress,
 * stopping flag and error are the whole state; each change to them is followed by refresh(), which
 * rewrites the widgets from it. A successful action asks the owner of the list to reload, and a
 * failed one leaves its text in the error line. The row can be destroyed while an action waits, so
 * a guarded pointer is checked after each wait before a member is touched.
 */
#include "features/drive/RemovedFileRow.h"

#include "core/Async.h"
#include "features/attach/FilePicking.h"
#include "features/drive/DriveTypeTile.h"
#include "services/drive/DriveRow.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/media/MediaUploader.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Used both for the tile's painted size and for the left margin that makes room for it, so the two
// change together.
constexpr int kTile = 36;

// Plain text keeps a file name that contains markup from being rendered as such.
QLabel *rowLabel(const QString &name, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(size));
    return label;
}

// A missing name and an empty one both become "File".
QString shownName(const RemovedFile &file)
{
    const QString name = file.media.fileName.value_or(QString());
    return name.isEmpty() ? u"File"_s : name;
}

} // namespace

RemovedFileRow::RemovedFileRow(DriveService *drive, const RemovedFile &file, Reload reload, QWidget *parent)
    : QWidget(parent), m_drive(drive), m_reload(std::move(reload))
{
    auto *line = new QHBoxLayout(this);
    // The tile is painted in the left margin.
    line->setContentsMargins(16 + kTile + 12, 8, 16, 8);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = rowLabel(u"removed-name"_s, 14, this);
    column->addWidget(m_name);
    m_meta = rowLabel(u"removed-meta"_s, 12, this);
    column->addWidget(m_meta);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_upload = new QPushButton(this);
    m_upload->setObjectName(u"removed-upload"_s);
    m_upload->setMinimumSize(64, 36);
    buttons->addWidget(m_upload);
    m_stop = new QPushButton(u"Stop requests"_s, this);
    m_stop->setObjectName(u"removed-stop"_s);
    m_stop->setFlat(true);
    m_stop->setMinimumSize(64, 36);
    buttons->addWidget(m_stop);
    // Shares its place with the stop button: refresh() shows one or the other, depending on
    // whether requests are open.
    m_closed = rowLabel(u"removed-closed"_s, 13, this);
    m_closed->setText(u"Not taking requests"_s);
    buttons->addWidget(m_closed);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_errorLine = rowLabel(u"removed-error"_s, 13, this);
    m_errorLine->setWordWrap(true);
    column->addWidget(m_errorLine);
    line->addLayout(column, 1);
    auto *counts = new QVBoxLayout;
    counts->setSpacing(0);
    m_count = rowLabel(u"removed-count"_s, 17, this);
    m_count->setFont(AppTheme::font(17, QFont::DemiBold));
    m_count->setAlignment(Qt::AlignRight);
    counts->addWidget(m_count);
    m_countWord = rowLabel(u"removed-count-word"_s, 13, this);
    m_countWord->setAlignment(Qt::AlignRight);
    counts->addWidget(m_countWord);
    counts->addStretch(1);
    line->addLayout(counts);
    connect(m_upload, &QPushButton::clicked, this,
            [this] { runDetached(reupload(), u"drive"_s, u"restore failed"_s); });
    connect(m_stop, &QPushButton::clicked, this,
            [this] { runDetached(stop(), u"drive"_s, u"stop requests failed"_s); });
    // Has to come last, as refresh() writes to the labels and buttons created above.
    setFile(file);
}

// Replaces the data but leaves progress, stopping and error alone, so a row updated during an
// upload keeps its percentage.
void RemovedFileRow::setFile(const RemovedFile &file)
{
    m_file = file;
    setObjectName(u"removed-"_s + file.media.id);
    refresh();
}

void RemovedFileRow::refresh()
{
    const AppColors &c = colors();
    const QString name = shownName(m_file);
    m_name->setText(name);
    m_name->setStyleSheet(u"color: %1;"_s.arg(c.text.name()));
    m_meta->setText(DriveTexts::sizeLabel(m_file.media.fileSize) + u", removed "_s +
                    DriveTexts::shortDate(m_file.removedAt));
    m_meta->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    m_count->setText(QString::number(m_file.requestCount));
    m_count->setStyleSheet(u"color: %1;"_s.arg(c.text.name()));
    m_countWord->setText(m_file.requestCount == 1 ? u"request"_s : u"requests"_s);
    m_countWord->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    // The optional doubles as the uploading flag: 0.0 already counts as uploading, and only an
    // unset value means idle.
    const bool uploading = m_progress.has_value();
    m_upload->setEnabled(!uploading);
    // Rounded to the nearest percent: 0.426 shows as 43.
    m_upload->setText(uploading ? u"Uploading %1%"_s.arg(int(std::lround(*m_progress * 100)))
                                : u"Upload again"_s);
    m_stop->setVisible(m_file.requestsOpen);
    // An upload blocks stopping, but stopping does not block an upload; the checks at the start of
    // stop() and reupload() follow the same rule.
    m_stop->setEnabled(!m_stopping && !uploading);
    m_closed->setVisible(!m_file.requestsOpen);
    m_closed->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    m_errorLine->setVisible(m_error.has_value());
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setStyleSheet(u"color: %1;"_s.arg(c.danger.name()));
    // Reads the word back from its label, so it must run after that label is set; the result is
    // like "report.pdf, 3 requests".
    setAccessibleName(name + u", "_s + QString::number(m_file.requestCount) + u" "_s + m_countWord->text());
}

void RemovedFileRow::paintEvent(QPaintEvent *)
{
    // The tile is drawn from a drive row, so a temporary item is filled with the file's id, name,
    // size and media. It sits at 16 in the left margin, which is 64 wide and so leaves 12 before
    // the text.
    DriveItem item;
    item.id = m_file.media.id;
    item.name = shownName(m_file);
    item.size = m_file.media.fileSize;
    item.media = m_file.media;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DriveTypeTile::paint(&painter, QRectF(16, 10, kTile, kTile), DriveRow::fromItem(item), false,
                         std::nullopt);
}

QCoro::Task<> RemovedFileRow::stop()
{
    // Repeats what the disabled button expresses, so a second call during a running action ends
    // without sending anything.
    if (!m_drive || m_stopping || m_progress)
        co_return;
    QPointer<RemovedFileRow> self(this);
    m_stopping = true;
    m_error.reset();
    refresh();
    // A failure comes back in the settled result instead of being thrown past this point, so the
    // flag below is cleared on both outcomes.
    const Settled<void> stopped =
        co_await settleWhileAlive(this, m_drive->closeFileRequests(m_file.media.id));
    if (!self)
        co_return;
    if (stopped.ok())
        m_reload();
    else
        m_error = DriveTexts::failureText(stopped.error);
    m_stopping = false;
    refresh();
}

QCoro::Task<> RemovedFileRow::reupload()
{
    if (!m_drive || m_progress)
        co_return;
    QPointer<RemovedFileRow> self(this);
    const QStringList picked = co_await FilePicking::pickWithFilePicker(this, false);
    // Closing the picker without a choice leaves the row as it was, an earlier error included;
    // that error is cleared only once a file is chosen.
    if (picked.isEmpty() || !self)
        co_return;
    const QString path = picked.first();
    m_error.reset();
    refresh();
    QString mimeType;
    try {
        mimeType = MediaUploader::inspect(path, true).second;
    } catch (...) {
        // Progress has not been set yet, so leaving here keeps the upload button enabled for
        // another try.
        m_error = DriveTexts::restoreErrorText(std::current_exception());
        refresh();
        co_return;
    }
    // A photo for a photo, a video for a video: checked before any upload.
    if (DriveTexts::categoryOfMime(mimeType) != DriveTexts::categoryOfMedia(m_file.media)) {
        m_error = DriveTexts::restoreMismatchText();
        refresh();
        co_return;
    }
    // Set before the request starts, so the button is disabled and reads "Uploading 0%" without
    // waiting for the first progress report.
    m_progress = 0.0;
    refresh();
    // The callback holds the guarded pointer instead of a bare one, since a report may arrive when
    // the row is gone.
    const Settled<void> restored = co_await settleWhileAlive(
        this, m_drive->restoreRemovedFile(m_file.media.id, path, [self](double progress) {
            if (!self)
                return;
            self->m_progress = progress;
            self->refresh();
        }));
    if (!self)
        co_return;
    // Cleared on success and failure alike; otherwise the button would stay disabled at its last
    // percentage.
    m_progress.reset();
    if (restored.ok())
        m_reload();
    else
        m_error = DriveTexts::restoreErrorText(restored.error);
    refresh();
}
