/*
 * Asks a question with a cancel button and a danger button, and runs the given action when the
 * danger button is clicked. The base class keeps the dialog open meanwhile, closes it on success
 * and shows a failure in place, so only the message and the wiring of the button are added here.
 */
#include "features/drive/DriveConfirmDialog.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

DriveConfirmDialog::DriveConfirmDialog(QWidget *context, const QString &title, const QString &message,
                                       const QString &confirmLabel, Action action)
    : DriveDialog(context, title, u"drive-confirm-dialog"_s)
{
    auto *text = new QLabel(message, this);
    text->setObjectName(u"drive-confirm-message"_s);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 14px;"_s.arg(colors().textMuted.name())));
    content()->addWidget(text);
    addCancel();
    QPushButton *confirm = addAction(confirmLabel, u"drive-confirm-action"_s, true);
    // Each click submits a copy of the action, so it can run again after a failure.
    connect(confirm, &QPushButton::clicked, this, [this, action] { submit(action); });
    connect(this, &DriveDialog::busyChanged, confirm, [confirm](bool busy) { confirm->setEnabled(!busy); });
}

QCoro::Task<bool> DriveConfirmDialog::showConfirmDialog(QWidget *context, QString title, QString message,
                                                        QString confirmLabel, Action action)
{
    co_return co_await runModal(
        new DriveConfirmDialog(context, title, message, confirmLabel, std::move(action)));
}
