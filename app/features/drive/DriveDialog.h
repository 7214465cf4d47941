#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QMargins>
#include <QtWidgets/QDialog>

#include <exception>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame of the drive's small dialogs: a title, the dialog's own content,
// an error line in the danger colour and the buttons. An action runs while the
// dialog stays open: success closes it with Accepted, a failure shows its text
// and lets the user try again. "Cancel" closes it at any time; an action that
// still succeeds afterwards is reported through the late-success hook, so the
// caller can show what changed.
class DriveDialog : public QDialog {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;
    using ErrorText = std::function<QString(const std::exception_ptr &)>;

    DriveDialog(QWidget *context, const QString &title, const QString &objectName);

    QVBoxLayout *content() const { return m_content; }
    QPushButton *addCancel();
    QPushButton *addAction(const QString &label, const QString &objectName, bool danger = false);
    void setError(const std::optional<QString> &text);
    // Space around the error line: 8 above it unless a dialog asks for more.
    void setErrorMargins(const QMargins &margins);
    QString errorText() const;
    bool busy() const { return m_busy; }
    // How failures read (the server's message, else the general text).
    void setErrorText(ErrorText errorText) { m_errorText = std::move(errorText); }
    void setLateSuccess(std::function<void()> lateSuccess) { m_lateSuccess = std::move(lateSuccess); }
    // Runs the action; does nothing while one runs.
    void submit(Action action);
    void done(int result) override;
    // Opens the dialog and answers true when it closed after a success.
    static QCoro::Task<bool> runModal(DriveDialog *dialog);

signals:
    void busyChanged(bool busy);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The error line at the width it has now: at most three lines, a longer
    // text cut with an ellipsis (the whole of it is the line's accessible name).
    void showError();

    static QCoro::Task<> runAction(QPointer<DriveDialog> self, Action action,
                                   std::function<void()> lateSuccess, ErrorText errorText);
    void setBusy(bool busy);

    QVBoxLayout *m_content = nullptr;
    QLabel *m_error = nullptr;
    QString m_errorFull;
    QMargins m_errorMargins{0, 8, 0, 0};
    QHBoxLayout *m_buttons = nullptr;
    ErrorText m_errorText;
    std::function<void()> m_lateSuccess;
    bool m_busy = false;
    bool m_closed = false;
};
