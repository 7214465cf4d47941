#pragma once

#include "records/Chat.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPoint>
#include <QtCore/QString>

#include <optional>

class QWidget;

// The operations that change chats from the chat lists: pin, mute, mark
// read, archive, move to a folder, and delete, leave or clear. Each goes to
// the server first; the change shows when the store applies the answer, then
// a 4-second snack bar says what happened, most with an "Undo".
namespace ChatActions {

QCoro::Task<> applyChatAction(QWidget *context, Chat chat, QString action);
QCoro::Task<> applyBulkChatAction(QWidget *context, QList<Chat> chats, QString action);
// Whether a bulk pin or mute turns on: the first chat decides (its flag is
// off), not the bar's label, which turns on as soon as any flag is off.
bool bulkTurnsOn(const QList<bool> &flags);
// The chat's context menu at a global position.
QCoro::Task<> showChatMenu(QWidget *context, Chat chat, QPoint globalPos);
std::optional<QString> deleteLabelFor(const Chat &chat);
QCoro::Task<> deleteOrLeaveChat(QWidget *context, Chat chat);
QCoro::Task<> chooseFolderFor(QWidget *context, Chat chat);

} // namespace ChatActions
