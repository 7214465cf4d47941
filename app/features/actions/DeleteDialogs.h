#pragma once

#include "records/Chat.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

class QDialog;
class QWidget;

// The questions asked before messages are deleted. Answers: none when the
// dialog was cancelled or dismissed, false for "for me" (or the single
// "Delete" outside Saved Messages), true for everyone (or for good in Saved
// Messages).
namespace DeleteDialogs {

// The dialog itself, not yet shown (tests and screenshots open it).
QDialog *messagesDialog(QWidget *context, qsizetype count, const std::optional<QString> &forEveryoneLabel,
                        bool savedMessages);
QCoro::Task<std::optional<bool>> confirmDeleteMessages(QWidget *context, qsizetype count,
                                                       std::optional<QString> forEveryoneLabel,
                                                       bool savedMessages);
// "Clear history?": true clears for everyone (or for good in Saved
// Messages), false for the user only.
QCoro::Task<std::optional<bool>> confirmClearHistory(QWidget *context, Chat chat, bool canClearForEveryone);
// "Delete all messages from …?": true only for "Delete all".
QCoro::Task<bool> confirmDeleteAll(QWidget *context, QString senderLabel);

} // namespace DeleteDialogs
