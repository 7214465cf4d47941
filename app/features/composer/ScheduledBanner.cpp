/*
 * Rebuilds a column of rows from the list of waiting messages and reports clicks on them through
 * signals, changing no message itself. Each call to setEntries discards the old rows and makes new
 * ones, and an empty list hides the whole banner. The static helpers format the time and work out
 * when the owner should reload the list.
 */
#include "features/composer/ScheduledBanner.h"

#include "widgets/text/ElidedLabel.h"

#include "core/text/TimeTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

ScheduledBanner::ScheduledBanner(QWidget *parent) : QWidget(parent), m_rows(new QVBoxLayout(this))
{
    setObjectName(u"scheduled-banner"_s);
    m_rows->setContentsMargins(16, 6, 16, 6);
    m_rows->setSpacing(2);
    hide();
}

QString ScheduledBanner::formatSchedule(const QDateTime &time)
{
    return u"%1/%2 %3"_s.arg(time.date().day()).arg(time.date().month()).arg(clockTime(time));
}

// A message due in 60 s gives 60000 + 20000 = 80000 ms. One overdue by 5 s would give 15000, which
// is raised to 20000, so late messages can't cause rapid reloads. An empty list gives 20000 too.
std::chrono::milliseconds ScheduledBanner::reloadDelay(const QList<ScheduledMessage> &waiting,
                                                       const QDateTime &now)
{
    constexpr qint64 kAfter = 20000;
    QDateTime nearest;
    for (const ScheduledMessage &entry : waiting) {
        if (!nearest.isValid() || entry.sendAt < nearest)
            nearest = entry.sendAt;
    }
    const qint64 delay = nearest.isValid() ? now.msecsTo(nearest) + kAfter : kAfter;
    return std::chrono::milliseconds(std::max(kAfter, delay));
}

QString ScheduledBanner::kindLabel(const QString &type)
{
    if (type == u"image")
        return u"Photo"_s;
    if (type == u"video")
        return u"Video"_s;
    if (type == u"voice" || type == u"audio")
        return u"Audio"_s;
    return u"File"_s;
}

// The button has no text of its own; a label laid over it draws the line. The ignored width lets a
// long message shrink to the row instead of widening the banner, while the accessible name keeps
// the full text.
QPushButton *ScheduledBanner::entryButton(const QString &full, const QColor &color, QWidget *parent)
{
    // The line is cut with an ellipsis at whatever width the row gives it.
    auto *button = new QPushButton(parent);
    button->setObjectName(u"scheduled-text"_s);
    button->setAccessibleName(u"Scheduled message: "_s + full);
    button->setFlat(true);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setStyleSheet(u"QPushButton { border: none; padding: 2px 0; }"_s);
    auto *label = new ElidedLabel(full.simplified(), Qt::ElideRight, button);
    // Clicks fall through the label to the button underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(AppTheme::font(13));
    label->setStyleSheet(u"color: %1;"_s.arg(color.name()));
    auto *fill = new QHBoxLayout(button);
    fill->setContentsMargins(0, 2, 0, 2);
    fill->addWidget(label);
    // The button's own size hint knows nothing of the label, so the height is set from it, plus
    // the 2 px margins above and below.
    button->setMinimumHeight(label->sizeHint().height() + 4);
    return button;
}

void ScheduledBanner::setEntries(const QList<ScheduledMessage> &waiting)
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden at once. Deleting it
            // directly would be dangerous when this runs from a click on one of its own buttons.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so both are released separately.
        delete item;
    }
    setVisible(!waiting.isEmpty());
    if (waiting.isEmpty())
        return;
    const AppColors &palette = colors();
    auto *title = new QLabel(u"Scheduled (%1)"_s.arg(waiting.size()), this);
    title->setFont(AppTheme::font(12, QFont::DemiBold));
    title->setStyleSheet(u"color: %1;"_s.arg(palette.accent.name()));
    m_rows->addWidget(title);
    for (const ScheduledMessage &entry : waiting) {
        auto *row = new QWidget(this);
        row->setObjectName(u"scheduled-"_s + entry.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString full = formatSchedule(entry.sendAt) + u" — "_s + entry.body.value_or(QString());
        QPushButton *text = entryButton(full, palette.text, row);
        // The entry is captured by value, as the list passed in may be gone by the time of a
        // click.
        connect(text, &QPushButton::clicked, this, [this, entry] { emit viewRequested(entry); });
        auto *cancel = new QPushButton(u"Cancel"_s, row);
        cancel->setAccessibleName(u"Cancel scheduled message"_s);
        cancel->setFlat(true);
        connect(cancel, &QPushButton::clicked, this, [this, entry] { emit cancelRequested(entry); });
        line->addWidget(text, 1);
        line->addWidget(cancel);
        m_rows->addWidget(row);
    }
}
