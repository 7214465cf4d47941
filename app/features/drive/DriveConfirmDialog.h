#pragma once

#include "features/drive/DriveDialog.h"

// A grave drive step asked for and run in place: the message, "Cancel" and
// the confirm button in the danger colour; a failure stays in the dialog.
class DriveConfirmDialog : public DriveDialog {
    Q_OBJECT
public:
    DriveConfirmDialog(QWidget *context, const QString &title, const QString &message,
                       const QString &confirmLabel, Action action);

    // True when the action finished without an error.
    static QCoro::Task<bool> showConfirmDialog(QWidget *context, QString title, QString message,
                                               QString confirmLabel, Action action);
};
