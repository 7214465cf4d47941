#pragma once

#include "services/drive/DriveSections.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class CloudStorageScreen;
class Navigator;

// The cloud drive over a wide window: a dialog 24 px in from the window's
// edges (at most 1200 by 860) with a page stack and a snack bar of its own,
// so that every page the drive opens and every message it shows stays
// inside it. Going back past the drive's screen closes it.
class CloudStorageDialog : public QDialog {
    Q_OBJECT
public:
    CloudStorageDialog(QWidget *window, DriveSection section);

    static constexpr int kDialogFrom = 900;
    // Its size for a window of that size.
    static QSize sizeFor(const QSize &window);

    CloudStorageScreen *screen() const;
    Navigator *navigator() const { return m_navigator; }

private:
    Navigator *m_navigator = nullptr;
    QWidget *m_placeholder = nullptr;
    QPointer<QWidget> m_screen;
};

// Opens the cloud drive at a section: this dialog in a window at least
// 900 px wide, else a page pushed on the caller's page stack. Gives the
// dialog, or none for a page.
CloudStorageDialog *openCloudStorage(QWidget *context, DriveSection section = DriveSection::All);
