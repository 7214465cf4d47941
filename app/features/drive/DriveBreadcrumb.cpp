/*
 * Turns a drive place and its folder path into a row of clickable steps. stepsFor decides the
 * labels and targets, and show lays them out as buttons in a new widget that replaces the previous
 * one. A tap emits folderPicked and changes nothing here, so the owner has to call show again for
 * the new place.
 */
#include "features/drive/DriveBreadcrumb.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

DriveBreadcrumb::DriveBreadcrumb(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(u"breadcrumb"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(40);
    setStyleSheet(u"QScrollArea { background: transparent; }"_s);
}

QList<DriveBreadcrumb::Step> DriveBreadcrumb::stepsFor(const DrivePlace &place, const QList<PathCrumb> &path)
{
    if (place.section != DriveSection::All)
        return {{DriveNames::sectionLabel(place.section), std::nullopt}};
    // The target is an optional inside an optional: an empty inner value means the top level,
    // while a plain nullopt would leave the outer one unset and the step without a tap.
    QList<Step> steps{{u"All files"_s, std::optional<QString>()}};
    // A chat folder wins over a search, and a search over the path. Path A, B gives "All files"
    // (top level), A (its id) and B, whose target is reset below.
    if (!place.query.isEmpty() && !place.chatFolder) {
        steps.append({u"Results for \u201c"_s + place.query + u"\u201d"_s, std::nullopt});
    } else if (!place.chatFolder) {
        for (const PathCrumb &crumb : path)
            steps.append({crumb.name, std::optional<QString>(crumb.id)});
    } else {
        steps.append({DriveNames::chatFolderLabel(*place.chatFolder), std::nullopt});
    }
    // The place shown is where the last step leads: nothing to tap there.
    steps.last().target.reset();
    return steps;
}

// Hides QWidget::show() for callers that hold a DriveBreadcrumb.
void DriveBreadcrumb::show(const DrivePlace &place, const QList<PathCrumb> &path)
{
    m_row = new QWidget;
    m_row->setObjectName(u"breadcrumb-row"_s);
    m_row->setStyleSheet(u"background: transparent;"_s);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    const QList<Step> steps = stepsFor(place, path);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        if (i > 0) {
            auto *chevron = new QLabel(u"›"_s, m_row);
            chevron->setStyleSheet(
                AppTheme::scaled(u"color: %1; font-size: 18px;"_s.arg(colors().textMuted.name())));
            row->addWidget(chevron);
        }
        auto *button = new QToolButton(m_row);
        button->setObjectName(u"breadcrumb-step"_s);
        button->setText(step.label);
        button->setAccessibleName(step.label);
        button->setAutoRaise(true);
        const bool last = i == steps.size() - 1;
        button->setEnabled(step.target.has_value());
        button->setStyleSheet(
            u"QToolButton { border: none; padding: 4px 6px; color: %1; font-weight: %2; }"
            "QToolButton:hover { text-decoration: underline; }"_s.arg(
                (last ? colors().text : colors().textMuted).name(), last ? u"600"_s : u"400"_s));
        if (step.target) {
            button->setCursor(Qt::PointingHandCursor);
            // Unwraps the outer optional alone; the result may still be empty, meaning the top
            // level.
            const std::optional<QString> folder = *step.target;
            connect(button, &QToolButton::clicked, this, [this, folder] { emit folderPicked(folder); });
        }
        row->addWidget(button);
    }
    row->addStretch(1);
    setWidget(m_row); // deletes the row shown before
    // The place shown is at the end of a long path.
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
}

QList<QToolButton *> DriveBreadcrumb::stepButtons() const
{
    // There is no row until the first show, so the list is empty before it.
    return m_row ? m_row->findChildren<QToolButton *>(u"breadcrumb-step"_s) : QList<QToolButton *>{};
}
