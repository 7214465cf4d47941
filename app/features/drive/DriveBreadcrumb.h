#pragma once

#include "records/PathCrumb.h"
#include "services/drive/DrivePlace.h"

#include <QtWidgets/QScrollArea>

#include <optional>

class QHBoxLayout;
class QToolButton;

// Where the drive stands, as a row of steps that scrolls sideways with a
// chevron between them: in All files "All files" then the folders of the
// path (or "Results for “…”", or the chat folder); elsewhere the section's
// label. Every step but the last opens its folder of All files.
class DriveBreadcrumb : public QScrollArea {
    Q_OBJECT
public:
    struct Step {
        QString label;
        // The folder of All files a tap opens (none: the top); no tap when unset.
        std::optional<std::optional<QString>> target;
    };

    explicit DriveBreadcrumb(QWidget *parent = nullptr);

    static QList<Step> stepsFor(const DrivePlace &place, const QList<PathCrumb> &path);
    void show(const DrivePlace &place, const QList<PathCrumb> &path);
    QList<QToolButton *> stepButtons() const;

signals:
    void folderPicked(std::optional<QString> folderId);

private:
    QWidget *m_row = nullptr;
};
