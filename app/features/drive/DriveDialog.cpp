/*
 * Runs one asynchronous action at a time from an open dialog and lets its outcome decide what
 * happens to it. submit clears the old error, turns busy on and starts runAction detached, which
 * then accepts the dialog, or shows the failure and turns busy off for another try. Closing sets
 * m_closed for good, and a result that arrives later no longer touches the dialog.
 */
#include "features/drive/DriveDialog.h"

#include "core/Async.h"
#include "services/drive/DriveTexts.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/text/LineElider.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

DriveDialog::DriveDialog(QWidget *context, const QString &title, const QString &objectName)
    : QDialog(context ? context->window() : nullptr),
      m_errorText([](const std::exception_ptr &error) { return DriveTexts::failureText(error); })
{
    setObjectName(objectName);
    setWindowTitle(title);
    setAccessibleName(title);
    setStyleSheet(u"QDialog { background: %1; }"_s.arg(colors().background.name()));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(u"drive-dialog-title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    layout->addSpacing(8);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 8, 0);
    layout->addLayout(m_content);
    m_error = new QLabel(this);
    m_error->setObjectName(u"drive-dialog-error"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(AppTheme::font(13));
    m_error->setStyleSheet(u"color: %1;"_s.arg(colors().danger.name()));
    m_error->setContentsMargins(m_errorMargins);
    m_error->hide();
    layout->addWidget(m_error);
    layout->addSpacing(12);
    m_buttons = new QHBoxLayout;
    m_buttons->addStretch(1);
    layout->addLayout(m_buttons);
}

QPushButton *DriveDialog::addCancel()
{
    QPushButton *cancel = addAction(u"Cancel"_s, u"drive-dialog-cancel"_s);
    // Always available, also while an action runs.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return cancel;
}

QPushButton *DriveDialog::addAction(const QString &label, const QString &objectName, bool danger)
{
    auto *button = new QPushButton(label, this);
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setStyleSheet(DialogStyle::textButton(danger));
    // Push buttons inside a QDialog are auto-default otherwise, and Return could then trigger one,
    // even a danger button.
    button->setAutoDefault(false);
    m_buttons->addWidget(button);
    return button;
}

void DriveDialog::setError(const std::optional<QString> &text)
{
    // Stored uncut, because showError cuts it afresh whenever the width or the margins change.
    m_errorFull = text.value_or(QString());
    showError();
    m_error->setVisible(text.has_value());
    if (text)
        m_error->setAccessibleName(*text);
}

void DriveDialog::setErrorMargins(const QMargins &margins)
{
    m_errorMargins = margins;
    m_error->setContentsMargins(margins);
    showError();
}

void DriveDialog::showError()
{
    constexpr int kErrorLines = 3;
    // The font the style sheets leave it with, which draws the text.
    m_error->ensurePolished();
    // Taken from the dialog's layout, as a hidden label has no current width of its own. A dialog
    // 380 wide with side margins of 22 and 14 leaves 344 for the text.
    const int width = layout()->contentsRect().width() - m_errorMargins.left() - m_errorMargins.right();
    // The label wraps the cut text again, measuring a little apart from the
    // cutting: an ellipsis' width spare keeps the last line on its line.
    const int spare = QFontMetrics(m_error->font()).horizontalAdvance(QChar(0x2026));
    const QString shown = LineElider::elide(m_errorFull, m_error->font(), width - spare, kErrorLines);
    m_error->setText(shown);
    // The dialog grows to the lines shown: a window does not ask a wrapping
    // label for its height by itself.
    if (width > 0) {
        const QRect lines = QFontMetrics(m_error->font())
                                .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap, shown);
        // Text measuring 51 px in height needs 59 with the default margin of 8 above it.
        m_error->setMinimumHeight(lines.height() + m_errorMargins.top() + m_errorMargins.bottom());
    }
}

void DriveDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    showError();
}

QString DriveDialog::errorText() const
{
    // isHidden rather than isVisible: an error set before the dialog is on screen counts too.
    return m_error->isHidden() ? QString() : m_errorFull;
}

void DriveDialog::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void DriveDialog::submit(Action action)
{
    if (m_busy || m_closed)
        return;
    setError(std::nullopt);
    setBusy(true);
    // The coroutine gets its own copies of both hooks, so it can still report after the dialog is
    // destroyed; hooks set from now on apply to the next submit.
    runDetached(runAction(this, std::move(action), m_lateSuccess, m_errorText), u"drive"_s,
                u"dialog action failed"_s);
}

QCoro::Task<> DriveDialog::runAction(QPointer<DriveDialog> self, Action action,
                                     std::function<void()> lateSuccess, ErrorText errorText)
{
    std::exception_ptr error;
    try {
        co_await action();
    } catch (...) {
        error = std::current_exception();
    }
    // Both checks are needed: a closed dialog may still exist, and a destroyed one leaves self
    // null.
    if (!self || self->m_closed) {
        // Closed meanwhile: the result is dropped, but a change that happened
        // still reaches the caller.
        if (!error && lateSuccess)
            lateSuccess();
        co_return;
    }
    if (!error) {
        // Busy stays on here, so buttons that follow busyChanged are not enabled again while the
        // dialog closes.
        self->accept();
        co_return;
    }
    self->setError(errorText(error));
    self->setBusy(false);
}

void DriveDialog::done(int result)
{
    if (m_closed)
        return;
    // Set before the base call, whose signals may run slots that call submit or done again; the
    // first result stands.
    m_closed = true;
    QDialog::done(result);
}

QCoro::Task<bool> DriveDialog::runModal(DriveDialog *dialog)
{
    // Cancelling during an action gives false even if that action succeeds later; only the
    // late-success hook tells of it.
    co_return co_await SheetDialog::run(dialog) == QDialog::Accepted;
}
