#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QDialog;
class QWidget;

// Lets a dialog be dismissed by a press on its owner window beside it. The
// dialog cannot be window-modal for that (Qt drops input to a blocked
// window before anyone sees it), so while it shows the owner takes no
// other mouse input: to the user it stays as modal as a blocking dialog.
class BesideClickDismissal : public QObject {
    Q_OBJECT
public:
    // Makes the dialog non-modal and watches it until it is destroyed.
    // Call before the dialog is shown.
    static void install(QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BesideClickDismissal(QDialog *dialog);
    bool isOwnerInput(QObject *watched) const;

    QDialog *m_dialog;
};
