/*
 * Asks for confirmation before messages or a history are deleted and reports the answer; the
 * deleting is left to the caller. The dialogs built here close with a result code per button, and
 * the awaiting coroutine turns the code into an optional: none for a cancel, false for the user's
 * own side, true for everyone. Clearing a history takes that last distinction from a checkbox
 * instead of a second button. Deleting all of a sender's messages has a single scope, so it
 * answers with a plain bool.
 */
#include "features/actions/DeleteDialogs.h"

#include "features/actions/MessageActions.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace DeleteDialogs {

namespace {

// Result codes of the message dialog beyond Rejected.
constexpr int kForMe = 2;
// QDialog itself uses 0 for Rejected and 1 for Accepted, so codes from 2 up cannot be mistaken for
// either.
constexpr int kForEveryone = 3;

// Buttons line up in the order of the calls. The dialog owns the button, and a click closes the
// dialog with the given code, which is what SheetDialog::run hands back to the coroutines below.
QPushButton *button(QDialog *dialog, QHBoxLayout *row, const QString &label, const QString &name, bool danger,
                    int result)
{
    auto *b = new QPushButton(label, dialog);
    b->setObjectName(name);
    b->setStyleSheet(DialogStyle::textButton(danger));
    row->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    return b;
}

} // namespace

// Builds the dialog without showing it. With a label for everyone it offers two ways to delete;
// without one it has a single Delete button and a line of text that states the effect.
QDialog *messagesDialog(QWidget *context, qsizetype count, const std::optional<QString> &forEveryoneLabel,
                        bool savedMessages)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("delete-messages-dialog"));
    // A count of 3 gives "Delete 3 messages?"; any count other than 1 takes the plural.
    const QString title =
        count == 1 ? QStringLiteral("Delete message?") : QStringLiteral("Delete %1 messages?").arg(count);
    dialog->setWindowTitle(title);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("confirm-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(colors().text.name()));
    layout->addWidget(heading);
    if (!forEveryoneLabel) {
        // Saved Messages is tested first, so its text is the same for one message or many.
        const QString body = savedMessages ? QStringLiteral("This cannot be undone.")
                             : count == 1  ? QStringLiteral("It is deleted for you only.")
                                           : QStringLiteral("They are deleted for you only.");
        auto *text = new QLabel(body, dialog);
        text->setObjectName(QStringLiteral("confirm-body"));
        text->setWordWrap(true);
        text->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
        layout->addSpacing(6);
        layout->addWidget(text);
    }
    layout->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    // The stretch comes before the buttons and pushes them to the right edge.
    buttons->addStretch(1);
    button(dialog, buttons, QStringLiteral("Cancel"), QStringLiteral("confirm-cancel"), false,
           QDialog::Rejected);
    if (forEveryoneLabel) {
        button(dialog, buttons, QStringLiteral("Delete for me"), QStringLiteral("delete-for-me"), true,
               kForMe);
        button(dialog, buttons, *forEveryoneLabel, QStringLiteral("delete-for-everyone"), true, kForEveryone);
    } else {
        // In Saved Messages the plain Delete reports the code for everyone, so
        // confirmDeleteMessages answers true there although no choice was offered.
        button(dialog, buttons, QStringLiteral("Delete"), QStringLiteral("confirm-delete"), true,
               savedMessages ? kForEveryone : kForMe);
    }
    layout->addLayout(buttons);
    return dialog;
}

// Callers have to check that the optional is set before reading it: a set false is a confirmed
// deletion for the user alone, not a cancel.
QCoro::Task<std::optional<bool>> confirmDeleteMessages(QWidget *context, qsizetype count,
                                                       std::optional<QString> forEveryoneLabel,
                                                       bool savedMessages)
{
    const int result =
        co_await SheetDialog::run(messagesDialog(context, count, forEveryoneLabel, savedMessages));
    if (result == kForMe)
        co_return false;
    if (result == kForEveryone)
        co_return true;
    // Covers Rejected and any other code, so closing the dialog without choosing deletes nothing.
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> confirmClearHistory(QWidget *context, Chat chat, bool canClearForEveryone)
{
    std::optional<QString> option;
    // Decides whether a checkbox is offered. A direct chat gets one naming the other person
    // whatever canClearForEveryone says; other chats need that flag, and Saved Messages and
    // service chats get none.
    if (!chat->isSavedMessages && !chat->isService) {
        if (chat->type == QLatin1String("direct")) {
            option = QStringLiteral("Also clear for ") + MessageActions::peerFirstName(chat);
        } else if (canClearForEveryone) {
            option = QStringLiteral("Clear for everyone");
        }
    }
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("clear-history-dialog"));
    dialog->setWindowTitle(QStringLiteral("Clear history?"));
    dialog->setStyleSheet(AppTheme::scaled(
        QStringLiteral("QDialog { background: %1; } QCheckBox { color: %2; font-size: 14px; }")
            .arg(colors().background.name(), colors().text.name())));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(QStringLiteral("Clear history?"), dialog);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(colors().text.name()));
    layout->addWidget(heading);
    QCheckBox *box = nullptr;
    if (option) {
        box = new QCheckBox(*option, dialog);
        box->setObjectName(QStringLiteral("clear-history-for-everyone"));
        layout->addWidget(box);
    } else if (!chat->isSavedMessages) {
        // Stands in for the checkbox when there is no wider option. Saved Messages shows neither,
        // as "for you only" would tell its owner nothing.
        auto *text = new QLabel(QStringLiteral("Messages here are removed for you only."), dialog);
        text->setWordWrap(true);
        text->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
        layout->addWidget(text);
    }
    layout->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    button(dialog, buttons, QStringLiteral("Cancel"), QStringLiteral("confirm-cancel"), false,
           QDialog::Rejected);
    // The code here just means confirmed; whether the clearing is for everyone comes from the
    // checkbox.
    button(dialog, buttons, QStringLiteral("Clear"), QStringLiteral("confirm-clear-history"), true, kForMe);
    layout->addLayout(buttons);
    QPointer<QCheckBox> ticked(box);
    // The answer when there is no checkbox: true for Saved Messages, false for the rest.
    bool everyone = chat->isSavedMessages;
    // The box is read while the dialog emits finished, so the code after the wait does not depend
    // on the widget still existing. The captured flag lives in the coroutine's frame, which is
    // kept while it is suspended. Without an option the pointer is null and the default stands.
    QObject::connect(dialog, &QDialog::finished, dialog, [&everyone, ticked] {
        if (ticked)
            everyone = ticked->isChecked();
    });
    const int result = co_await SheetDialog::run(dialog);
    // The handler above also runs on a cancel, so the code is checked before the flag is used.
    if (result != kForMe)
        co_return std::nullopt;
    co_return everyone;
}

QCoro::Task<bool> confirmDeleteAll(QWidget *context, QString senderLabel)
{
    // Its own button key, so the sweeping deletion is told apart from every
    // other confirmation.
    const std::optional<QString> chosen = co_await choiceDialog(
        context, QStringLiteral("Delete all messages from ") + senderLabel + QLatin1Char('?'),
        QStringLiteral("Everything they sent here is deleted for everyone. This can’t be undone."),
        {{QStringLiteral("confirm-delete-all"), QStringLiteral("Delete all"), true}},
        QStringLiteral("delete-all-dialog"));
    // One choice is offered, so any answer at all means confirmed and its key need not be
    // compared.
    co_return chosen.has_value();
}

} // namespace DeleteDialogs
