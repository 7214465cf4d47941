#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QVBoxLayout;

// Sends one report: the reason code and the comment (none when blank).
// Completes when the server accepted it; raises its refusal otherwise.
using ReportSend = std::function<QCoro::Task<>(QString reason, std::optional<QString> details)>;

// An action offered after a successful report ("Block user", "Leave group").
struct ReportFollowUp {
    QString label;
    std::function<QCoro::Task<>()> run;
};

// The report form: a reason from the fixed list and an optional comment
// (required for "Other"), sent with the check in the bar. It closes itself
// once the send succeeded; a refusal keeps the form as it is with the
// server's message under the comment.
class ReportScreen : public HomePage {
    Q_OBJECT
public:
    ReportScreen(const QString &title, ReportSend send, QWidget *parent = nullptr);

    // The reasons in display order: code and label.
    static const QList<std::pair<QString, QString>> &reasons();
    bool readyToSend() const;
    bool sending() const { return m_sending; }
    const std::optional<QString> &error() const { return m_error; }
    void chooseReason(const QString &code);
    void setComment(const QString &text);
    // The bar's "Send report".
    void send();

signals:
    // The report was accepted; the screen closes next.
    void sent();

private:
    QCoro::Task<> sendNow();
    void rebuild();
    void refreshCheck();
    QWidget *commentBox();

    ReportSend m_send;
    std::optional<QString> m_reason;
    QString m_comment;
    bool m_sending = false;
    std::optional<QString> m_error;
    QWidget *m_check = nullptr;
    QPlainTextEdit *m_commentField = nullptr;
};

// Opens the form as a page; after a successful send thanks the user in a
// snack bar, or, with follow-ups, in a sheet that offers them.
QCoro::Task<> showReportScreen(QWidget *context, ReportSend send, QString title,
                               QList<ReportFollowUp> followUps = {});
