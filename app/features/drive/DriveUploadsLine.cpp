/*
 * Shows the upload queue's progress as one label: each change signal runs refresh, which gets its
 * text from summary and hides the label when that text is empty.
 */
#include "features/drive/DriveUploadsLine.h"

#include "services/drive/DriveService.h"
#include "services/drive/DriveUploadQueue.h"
#include "widgets/theme/AppTheme.h"

#include <cmath>

using namespace Qt::StringLiterals;

DriveUploadsLine::DriveUploadsLine(DriveService *drive, QWidget *parent) : QLabel(parent)
{
    setObjectName(u"drive-uploads-line"_s);
    setTextFormat(Qt::PlainText);
    setFont(AppTheme::font(12));
    if (drive)
        m_queue = drive->uploads();
    setStyleSheet(u"color: %1;"_s.arg(colors().accent.name()));
    if (m_queue) {
        connect(m_queue, &DriveUploadQueue::changed, this, &DriveUploadsLine::refresh);
        // Signing out drops the queue: the line goes with it.
        connect(m_queue, &QObject::destroyed, this, &DriveUploadsLine::hide);
    }
    // The queue may already be at work before the first signal, and with nothing in flight this
    // call hides the line.
    refresh();
}

QString DriveUploadsLine::summary(int count, double meanProgress)
{
    if (count <= 0)
        return {};
    // Clamping comes first, so 1.2 gives 100, while 0.125 becomes 12.5 and rounds to 13.
    const long percent = std::lround(std::clamp(meanProgress, 0.0, 1.0) * 100);
    return u"Uploading %1 %2 · %3%"_s.arg(count).arg(count == 1 ? u"file"_s : u"files"_s).arg(percent);
}

void DriveUploadsLine::refresh()
{
    // A missing or disposed queue counts as nothing in flight, which gives an empty line.
    const DriveUploadQueue::InFlight flight =
        m_queue && !m_queue->disposed() ? m_queue->inFlight() : DriveUploadQueue::InFlight{};
    const QString line = summary(flight.count, flight.progress);
    // Progress often changes by less than a percent; equal text is not set again.
    if (line != QLabel::text())
        setText(line);
    setAccessibleName(line);
    setVisible(!line.isEmpty());
}

void DriveUploadsLine::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Restyling changes the palette again: once per theme change.
    if (event->type() == QEvent::PaletteChange && !m_restyling) {
        m_restyling = true;
        setStyleSheet(u"color: %1;"_s.arg(colors().accent.name()));
        m_restyling = false;
    }
}
