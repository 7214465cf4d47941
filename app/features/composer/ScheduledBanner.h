#pragma once

#include "records/ScheduledMessage.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <chrono>

class QPushButton;
class QVBoxLayout;

// The chat's scheduled messages that have not been posted yet, above the
// composer: a title line and one row per entry with its time, its text and
// a "Cancel" button.
class ScheduledBanner : public QWidget {
    Q_OBJECT
public:
    explicit ScheduledBanner(QWidget *parent = nullptr);
    void setEntries(const QList<ScheduledMessage> &waiting);

    // "5/3 14:07": day/month and the clock time.
    static QString formatSchedule(const QDateTime &time);
    // When to reload the list: 20 s after the nearest send time, at least 20 s.
    static std::chrono::milliseconds reloadDelay(const QList<ScheduledMessage> &waiting,
                                                 const QDateTime &now = QDateTime::currentDateTime());
    // The label of an entry without text.
    static QString kindLabel(const QString &type);

signals:
    void viewRequested(const ScheduledMessage &entry);
    void cancelRequested(const ScheduledMessage &entry);

private:
    // One entry's line: a flat button whose text is cut to its width.
    static QPushButton *entryButton(const QString &full, const QColor &color, QWidget *parent);

    QVBoxLayout *m_rows;
};
