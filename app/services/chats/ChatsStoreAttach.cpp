// What the attach sheet posts that is no file: a contact, a location, a poll.
// Each waits for the server; the stored message then joins the thread.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

QCoro::Task<Message> ChatsStore::postContact(QString chatId, QString displayName, QString phoneNumber,
                                             std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Message message = co_await ApiMessages::sendContact(server(), chatId, displayName, phoneNumber, topicId);
    if (self && current(generation))
        appendOwnMessage(chatId, message);
    co_return message;
}

QCoro::Task<Message> ChatsStore::postLocation(QString chatId, double latitude, double longitude,
                                              std::optional<double> accuracy,
                                              std::optional<qint64> livePeriod,
                                              std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Message message = co_await ApiMessages::sendLocation(server(), chatId, latitude, longitude, accuracy,
                                                         livePeriod, topicId);
    if (self && current(generation))
        appendOwnMessage(chatId, message);
    co_return message;
}

QCoro::Task<Message> ChatsStore::postPoll(QString chatId, QString question, QStringList options,
                                          bool anonymous, bool multipleChoice, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Message message = co_await ApiMessages::createPoll(server(), chatId, anonymous, multipleChoice, options,
                                                       question, topicId);
    if (self && current(generation))
        appendOwnMessage(chatId, message);
    co_return message;
}
