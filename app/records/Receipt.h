#pragma once

#include <QtCore/QtGlobal>

#include <optional>

class Chat;

// The delivery state of an own message.
enum class Receipt { Sent, Delivered, Read };

// The tick state of an own message of this sequence, from the chat's peer marks
// and the marks the chat store learnt from events since.
Receipt receiptOf(const Chat &chat, qint64 sequence, std::optional<qint64> deliveredThrough = std::nullopt,
                  std::optional<qint64> readThrough = std::nullopt);
