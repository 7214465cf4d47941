#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

class QDialog;
class QWidget;

// One link as a QR code (black on white in both themes) and as selectable
// text, with "Copy link" and "Done".
namespace LinkQrDialog {

// The dialog, not yet shown (tests and screenshots open it).
QDialog *build(QWidget *context, const QString &link, const QString &title);
// Shows it; "Copy link" copies, closes and shows the copied notice in the
// window the dialog was opened from.
QCoro::Task<> show(QWidget *context, QString copiedNotice, QString link, QString title);

} // namespace LinkQrDialog
