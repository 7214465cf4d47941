/*
 * Builds messages from a few arguments and puts them into a QStandardItemModel, so that a delegate
 * can be given rows without a real thread behind them. A caller makes a Message with message(),
 * wraps it in a Row with the facts that the message alone doesn't settle, and hands that to
 * append(), which spreads it over the timeline roles. Nothing is derived between rows: day starts,
 * unread dividers and ownership are what the caller sets.
 */
#pragma once

// A small stand-in for the thread model: rows filled with the timeline roles,
// from messages written as JSON, for the bubble delegate's tests and screens.
#include "models/TimelineRoles.h"
#include "records/Message.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QStandardItemModel>

namespace BubbleRows {

inline QString at(int minutes)
{
    // Minutes after 09:00 local time on 4 March 2026.
    return QDateTime(QDate(2026, 3, 4), QTime(9, 0))
        .addSecs(minutes * 60)
        .toUTC()
        .toString(Qt::ISODateWithMs);
}

inline Message message(const QString &id, const QString &sender, const QString &body, int minutes,
                       QJsonObject more = {})
{
    QJsonObject json{{"id", id},       {"chat_id", "c1"}, {"sender_id", sender},      {"sequence", 1},
                     {"type", "text"}, {"body", body},    {"created_at", at(minutes)}};
    // Inserted last, so a key in more replaces the default, for example another type or sequence.
    for (auto it = more.begin(); it != more.end(); ++it)
        json.insert(it.key(), it.value());
    // An empty body argument means no body key at all; to keep an empty string, pass "body" in
    // more.
    if (json.value("body").toString().isEmpty() && !more.contains("body"))
        json.remove("body");
    return Message::fromQt(json);
}

struct Row {
    Message message;
    QString senderName;
    bool own = false;
    bool dayStart = false;
    bool unread = false;
    TimelineRoles::SendState state = TimelineRoles::SendState::Stored;
    QString error;
    std::optional<Message> quoted;
};

inline void append(QStandardItemModel &model, const Row &row)
{
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue(row.message), TimelineRoles::MessageRole);
    item->setData(int(row.state), TimelineRoles::SendStateRole);
    item->setData(row.error, TimelineRoles::SendErrorRole);
    item->setData(row.own, TimelineRoles::OutgoingRole);
    item->setData(row.senderName, TimelineRoles::SenderNameRole);
    item->setData(row.dayStart, TimelineRoles::DayStartRole);
    item->setData(row.unread, TimelineRoles::UnreadDividerRole);
    // Left unset without a quote, so the role then gives an invalid QVariant.
    if (row.quoted)
        item->setData(QVariant::fromValue(*row.quoted), TimelineRoles::ReplyQuoteRole);
    item->setData(row.senderName + QStringLiteral(": ") + row.message->body.value_or(QString()),
                  Qt::AccessibleTextRole);
    item->setEditable(false);
    // The model takes ownership of the item.
    model.appendRow(item);
}

} // namespace BubbleRows
