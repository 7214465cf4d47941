/*
 * Shows a report form and drives it from four pieces of state: the reason, the comment, whether a
 * send is running, and the last error. rebuild() makes the whole body anew from them after a
 * change of reason or sending state, while typing updates only the comment, its counter and the
 * bar's check. send() starts sendNow(), which either announces sent() and closes the page or
 * brings the form back with an error. showReportScreen() wraps the page: it waits for its end,
 * then thanks the user and offers any follow-ups.
 */
#include "features/actions/ReportScreen.h"

#include "core/Async.h"
#include "services/session/SessionService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {
// Counted as QString counts, in UTF-16 units, so an emoji outside the basic plane takes two or
// more of the 950.
constexpr int kMaxComment = 950;
const QString kThanks = QStringLiteral("Thanks, we'll review it.");
} // namespace

ReportScreen::ReportScreen(const QString &title, ReportSend send, QWidget *parent)
    : HomePage(title, parent), m_send(std::move(send))
{
    setObjectName(QStringLiteral("report-screen"));
    setAccessibleName(title);
    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    addAction(holder);
    // The holder for the check and not the check itself, which refreshCheck() replaces. It has to
    // be set before rebuild(), which starts by filling it.
    m_check = holder;
    rebuild();
}

const QList<std::pair<QString, QString>> &ReportScreen::reasons()
{
    // The first string is the code handed to the send function, the second the label on screen.
    // The code "other" is also compared by name in readyToSend() and rebuild().
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("spam"), QStringLiteral("Spam")},
        {QStringLiteral("violence"), QStringLiteral("Violence")},
        {QStringLiteral("child_abuse"), QStringLiteral("Child abuse")},
        {QStringLiteral("illegal_goods"), QStringLiteral("Illegal goods")},
        {QStringLiteral("pornography"), QStringLiteral("Pornography")},
        {QStringLiteral("harassment"), QStringLiteral("Harassment")},
        {QStringLiteral("copyright"), QStringLiteral("Copyright")},
        {QStringLiteral("fraud"), QStringLiteral("Fraud or scam")},
        {QStringLiteral("personal_details"), QStringLiteral("Personal details")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return list;
}

bool ReportScreen::readyToSend() const
{
    // "spam" with a blank comment can be sent; "other" with only spaces cannot; without a reason
    // nothing can.
    return m_reason && (*m_reason != QLatin1String("other") || !m_comment.trimmed().isEmpty());
}

void ReportScreen::chooseReason(const QString &code)
{
    if (m_sending)
        return;
    m_reason = code;
    rebuild();
}

// The field exists only once a reason is chosen. Until then the text waits in m_comment, and
// commentBox() fills the field from it. Both ways cut it at kMaxComment.
void ReportScreen::setComment(const QString &text)
{
    if (m_commentField)
        m_commentField->setPlainText(text); // its change handler keeps the text
    else
        m_comment = text.left(kMaxComment);
}

void ReportScreen::send()
{
    // sendNow() dereferences the reason, so this check has to come first. QCoro tasks start at
    // once, so m_sending is set before send() returns and a second call stops here.
    if (!readyToSend() || m_sending)
        return;
    runDetached(sendNow(), QStringLiteral("report"), QStringLiteral("send failed"));
}

QCoro::Task<> ReportScreen::sendNow()
{
    m_sending = true;
    m_error.reset();
    // Drawn again with m_sending set: the reason rows are disabled, the check is told of the
    // sending state, and an earlier error disappears.
    rebuild();
    const QString trimmed = m_comment.trimmed();
    // "  hi " is sent as "hi", and a comment of spaces as none at all.
    const std::optional<QString> details = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    const Settled<void> done = co_await settleWhileAlive(this, m_send(*m_reason, details));
    m_sending = false;
    if (done.ok()) {
        // Announced before the page is closed: showReportScreen() must have noted the success by
        // the time the page's destruction wakes it.
        emit sent();
        PopupRouting::closeScreen(this);
        co_return;
    }
    // A refusal carries the server's own message; any other failure gets the connection text. The
    // reason and comment are untouched, so the user can try again.
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
    m_error = refusal ? refusal->message : QStringLiteral("Couldn't send the report. Check your connection.");
    rebuild();
}

void ReportScreen::refreshCheck()
{
    QLayout *bar = m_check->layout();
    // takeAt() hands over the layout item only, and a layout does not own its widgets, so both are
    // deleted here.
    while (QLayoutItem *item = bar->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The check gets its state and handler when it is made, which is why a change means a new one.
    // While the form is not ready it gets no handler.
    auto *check =
        new AppBarCheck(m_sending, readyToSend() ? std::function<void()>([this] { send(); }) : nullptr,
                        QStringLiteral("Send report"), m_check);
    check->setObjectName(QStringLiteral("report-send"));
    bar->addWidget(check);
}

QWidget *ReportScreen::commentBox()
{
    auto *field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("report-comment"));
    field->setPlaceholderText(QStringLiteral("Describe the problem"));
    field->setAccessibleName(QStringLiteral("Comment"));
    // Filled before textChanged is connected below, so restoring the text does not run the
    // handler. The cursor is then moved, as setPlainText() leaves it at the start.
    field->setPlainText(m_comment);
    field->moveCursor(QTextCursor::End);
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 4 + 16);
    field->setFrameShape(QFrame::NoFrame);
    field->setEnabled(true);
    auto *counter = new QLabel(QString::number(kMaxComment - int(m_comment.size())));
    counter->setObjectName(QStringLiteral("report-comment-remaining"));
    counter->setAlignment(Qt::AlignRight);
    counter->setStyleSheet(AppTheme::scaled(
        QStringLiteral("color: %1; font-size: 12px; padding: 0 12px;").arg(colors().textMuted.name())));
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 4, 12, 4);
    column->addWidget(field);
    column->addWidget(counter);
    connect(field, &QPlainTextEdit::textChanged, this, [this, field, counter] {
        QString text = field->toPlainText();
        if (text.size() > kMaxComment) {
            text.truncate(kMaxComment);
            // Without the blocker, setting the shortened text would enter this handler again. A
            // paste that makes 1000 characters is cut to 950, and the counter shows 0.
            const QSignalBlocker block(field);
            field->setPlainText(text);
            field->moveCursor(QTextCursor::End);
        }
        m_comment = text;
        counter->setText(QString::number(kMaxComment - int(text.size())));
        // Only the check is renewed, since emptying or filling the comment can change
        // readyToSend(). A full rebuild() would replace the field while the user types in it.
        refreshCheck();
    });
    m_commentField = field;
    return box;
}

void ReportScreen::rebuild()
{
    refreshCheck();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 32);
    column->setSpacing(12);
    QList<QWidget *> rows;
    for (const auto &[code, label] : reasons()) {
        // The code is copied into the handler, as it outlives this loop. With no reason chosen the
        // comparison is false for every row, so none is marked.
        auto *row = new SettingsChoiceRow(
            {label, QString(), m_reason == code, [this, code = code] { chooseReason(code); }});
        row->setObjectName(QStringLiteral("report-reason-") + code);
        row->setAccessibleName(label);
        row->setEnabled(!m_sending);
        rows.append(row);
    }
    column->addWidget(new SettingsSection(
        {QStringLiteral("Reason"), QStringLiteral("A moderator will review it."), {}, {}}, rows));
    // The old field belongs to the body being replaced. Without a reason no new one is made, and
    // setComment() must then see null.
    m_commentField = nullptr;
    if (m_reason) {
        const QString footer = *m_reason == QLatin1String("other")
                                   ? QStringLiteral("Required: say what is wrong.")
                                   : QStringLiteral("Optional.");
        // The error has its place in this section, which is there whenever an error is, because a
        // send needs a reason.
        auto *section = new SettingsSection(
            {QStringLiteral("Add a comment"), footer, {}, m_error.value_or(QString())}, {commentBox()});
        section->setObjectName(QStringLiteral("report-comment-section"));
        column->addWidget(section);
    }
    column->addStretch(1);
    scroll->setWidget(page);
    setBody(scroll);
}

// The arguments are taken by value so that they last across the waits. The context is a bare
// pointer, so after the first wait only the two guarded pointers made from it are used.
QCoro::Task<> showReportScreen(QWidget *context, ReportSend send, QString title,
                               QList<ReportFollowUp> followUps)
{
    QPointer<QWidget> host(context ? context->window() : nullptr);
    // The caller may go while the form is open (its chat closed, its popup
    // dismissed): then there is nobody left to offer the follow-ups to.
    QPointer<QWidget> caller(context);
    auto *screen = new ReportScreen(title, std::move(send));
    auto accepted = std::make_shared<bool>(false);
    QObject::connect(screen, &ReportScreen::sent, screen, [accepted] { *accepted = true; });
    // The page's end wakes the flow through a timer of its own: an await on
    // the page's destroyed() would be resumed through the dying page.
    // (It runs a day unless the page ends first; its end makes it fire now.)
    QTimer closed;
    closed.setSingleShot(true);
    closed.start(std::chrono::hours(24));
    // Restarting with 0 makes the timer fire from the event loop, after the page's destructor has
    // run. With the timer as context, the connection ends when the timer goes.
    QObject::connect(screen, &QObject::destroyed, &closed, [&closed] { closed.start(0); });
    PopupRouting::openScreen(context, screen);
    co_await closed;
    // Ends quietly if the page was closed without a successful send, or if the day ran out with
    // the form still open.
    if (!*accepted)
        co_return;
    // The follow-ups need both the caller and a window to carry the sheet. If either is gone, or
    // none were given, the thanks go to a snack bar, provided the window is still there.
    if (followUps.isEmpty() || !caller || !host) {
        if (host)
            showSnackBar(host, kThanks, 4000);
        co_return;
    }
    QList<SheetDialog::Row> rows{{QStringLiteral(":thanks"), kThanks, QStringLiteral("check"),
                                  QStringLiteral("report-thanks"),
                                  QStringLiteral("A moderator will look at your report."), false, false}};
    // The label also identifies the row: the sheet's answer is compared with it below. The fixed
    // rows use names with a leading colon to stay apart from such labels.
    for (const ReportFollowUp &followUp : followUps)
        rows.append({followUp.label, followUp.label, QString(),
                     QStringLiteral("report-followup-") + followUp.label, QString(), true, false});
    rows.append({QStringLiteral(":done"), QStringLiteral("Done"), QString(),
                 QStringLiteral("report-followup-done"), QString(), false, false});
    auto *sheet = new SheetDialog(host, QString(), rows);
    sheet->setObjectName(QStringLiteral("report-followups"));
    if (auto *thanks = sheet->findChild<QWidget *>(QStringLiteral("report-thanks"))) {
        // This row only informs, so it takes neither clicks nor keyboard focus.
        thanks->setAttribute(Qt::WA_TransparentForMouseEvents);
        thanks->setFocusPolicy(Qt::NoFocus);
    }
    std::optional<QString> chosen;
    QObject::connect(sheet, &QDialog::finished, sheet, [&chosen, sheet] { chosen = sheet->chosen(); });
    co_await SheetDialog::run(sheet);
    for (const ReportFollowUp &followUp : followUps) {
        // An empty answer equals no label, so dismissing the sheet or pressing "Done" runs
        // nothing. If two follow-ups had the same label, the first would run.
        if (chosen == followUp.label) {
            co_await followUp.run();
            co_return;
        }
    }
}
