#pragma once

#include "features/drive/DriveDialog.h"

class QLineEdit;

// Asks for the name of a new folder or the new name of an item, checks it
// with the drive's name rules and runs the caller's action with it while it
// stays open; a refusal shows under the field.
class NameDialog : public DriveDialog {
    Q_OBJECT
public:
    using NameAction = std::function<QCoro::Task<>(QString)>;

    NameDialog(QWidget *context, const QString &title, const QString &initialName, const QString &submitLabel,
               NameAction action);

    QLineEdit *field() const { return m_field; }
    // Checks the name; runs the action with it trimmed when it passes.
    void submitName();

    // True when the action succeeded; an action that succeeds only after
    // the dialog was closed calls lateSuccess instead.
    static QCoro::Task<bool> showNameDialog(QWidget *context, QString title, QString initialName,
                                            QString submitLabel, NameAction action,
                                            std::function<void()> lateSuccess = {});

private:
    QLineEdit *m_field = nullptr;
    NameAction m_action;
};
