// Changes of one message or one chat: each is sent to the server first and
// applied to the store only with the server's answer, so no screen shows a
// change the server has not accepted.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

// Saves the trimmed text, so "  hi " is stored as "hi" and a text of spaces alone clears the
// draft. If the request throws, the list keeps its old draft.
QCoro::Task<> ChatsStore::saveDraft(QString chatId, QString text)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_await ApiChats::clearDraft(server(), chatId);
    else
        co_await ApiChats::saveDraft(server(), chatId, trimmed);
    if (!self || !current(generation))
        co_return;
    Chat::Changes changes;
    // Clearing has a flag of its own, and exactly one of the two fields is set.
    if (trimmed.isEmpty())
        changes.clearDraft = true;
    else
        changes.draft = trimmed;
    m_list->update(chatId, ChatList::Field::Draft, changes);
    emit changed();
}

// Shared ending for the toggles: waits for the changed message and swaps it in. A failed request
// throws through to the caller before replaceMessage, and an answer for a former account is
// dropped.
QCoro::Task<> ChatsStore::applyAnswer(QCoro::Task<Message> request)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const Message answer = co_await std::move(request);
    if (self && current(generation))
        replaceMessage(answer);
}

// The direction comes from the message passed in, not from the store's present copy, so the caller
// should pass the one on screen.
QCoro::Task<> ChatsStore::togglePin(QString chatId, Message message)
{
    ApiService &api = server();
    QCoro::Task<Message> request = message.extra().pinnedAt
                                       ? ApiMessages::unpinMessage(api, chatId, message->id)
                                       : ApiMessages::pinMessage(api, chatId, message->id);
    co_await applyAnswer(std::move(request));
}

QCoro::Task<> ChatsStore::toggleStar(QString chatId, Message message)
{
    QCoro::Task<Message> request = ApiMessages::setStarred(server(), chatId, message->id, !message->starred);
    co_await applyAnswer(std::move(request));
}

// Decides between giving and taking back by looking for the user's own entry under this emoji. If
// the user gave a heart, choosing the heart again removes it, while choosing a thumb sends
// setReaction with the thumb.
QCoro::Task<> ChatsStore::toggleReaction(QString chatId, Message message, QString emoji)
{
    const std::optional<QString> mine = myId();
    bool given = false;
    for (const MessageReaction &reaction : message->reactions) {
        if (reaction.emoji == emoji && reaction.reactedBy(mine))
            given = true;
    }
    ApiService &api = server();
    QCoro::Task<Message> request = given ? ApiMessages::removeReaction(api, chatId, message->id)
                                         : ApiMessages::setReaction(api, chatId, message->id, emoji);
    co_await applyAnswer(std::move(request));
}

// The caller gets the server's version even if the store has gone or changed account by then; only
// the swap in the window is skipped.
QCoro::Task<Message> ChatsStore::editMessage(QString chatId, QString messageId, QString body,
                                             QList<TextEntity> entities)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Message answer = co_await ApiMessages::editMessage(server(), chatId, messageId, body, entities);
    if (self && current(generation))
        replaceMessage(answer);
    co_return answer;
}

QCoro::Task<> ChatsStore::deleteMessage(QString chatId, QString messageId, bool forEveryone)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const std::optional<Message> answer =
        co_await ApiMessages::deleteMessage(server(), chatId, messageId, forEveryone);
    if (!self || !current(generation))
        co_return;
    // An answer with a message means it lives on in a changed form and takes the old one's place;
    // without one, the row is hidden in this chat.
    if (answer)
        replaceMessage(*answer);
    else
        hideMessages(chatId, {messageId});
}

QCoro::Task<QList<Message>> ChatsStore::forwardMessages(QString sourceChatId, QStringList messageIds,
                                                        QString targetChatId, bool hideSender, bool silent,
                                                        std::optional<QString> targetTopicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    QList<Message> copies = co_await ApiMessages::forwardMessages(
        server(), sourceChatId, messageIds, targetChatId, hideSender, silent, targetTopicId);
    // Copies are added only if the target chat already has a window. Otherwise they are just
    // returned, and no window is created for them.
    if (self && current(generation) && hasWindow(targetChatId)) {
        for (const Message &copy : std::as_const(copies))
            appendOwnMessage(targetChatId, copy);
    }
    co_return copies;
}

QCoro::Task<Message> ChatsStore::stopLiveLocation(QString chatId, QString messageId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Message answer = co_await ApiMessages::stopLiveLocation(server(), chatId, messageId);
    if (self && current(generation))
        replaceMessage(answer);
    co_return answer;
}

// Like stopLiveLocation, relies on the message in the answer: the new position reaches the window
// through replaceMessage, never straight from the arguments.
QCoro::Task<Message> ChatsStore::updateLiveLocation(QString chatId, QString messageId, double latitude,
                                                    double longitude, double accuracy,
                                                    std::optional<double> heading)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Message answer = co_await ApiMessages::updateLiveLocation(server(), chatId, messageId, latitude,
                                                              longitude, accuracy, heading);
    if (self && current(generation))
        replaceMessage(answer);
    co_return answer;
}

QCoro::Task<> ChatsStore::clearHistoryForMe(QString chatId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    co_await ApiChats::clearHistory(server(), chatId, true);
    // The sequence is read once the server has answered, so the cut covers the newest message
    // known at that moment.
    if (self && current(generation))
        hideHistoryThrough(chatId, newestKnownSequence(chatId));
}

QCoro::Task<> ChatsStore::deleteDirectChat(QString chatId, bool forEveryone)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    co_await ApiChats::deleteDirectChat(server(), chatId, forEveryone);
    if (!self || !current(generation))
        co_return;
    // The history is hidden while the chat is still in the store, and only then is the chat itself
    // removed.
    hideHistoryThrough(chatId, newestKnownSequence(chatId));
    removeChat(chatId);
}

// Sends the given preferences but applies what the answer says, so a value the server changed or
// left out is not taken from the arguments.
QCoro::Task<> ChatsStore::updateChatPreferences(QString chatId, std::optional<bool> archived,
                                                std::optional<bool> pinned, std::optional<QString> muteUntil)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    ChatPreferences preferences;
    preferences.archived = archived;
    preferences.pinned = pinned;
    preferences.muteUntil = muteUntil;
    const QJsonObject answer = co_await ApiChats::updateChatPreferences(server(), chatId, preferences);
    if (!self || !current(generation))
        co_return;
    // An answer without this field counts as not archived. An archived chat leaves the list at
    // once, so its other preferences need no update.
    if (answer.value(QStringLiteral("archived")).toBool(false)) {
        m_list->remove(chatId);
        chatsChanged();
        co_return;
    }
    if (!m_list->contains(chatId)) {
        // Unarchived: it comes back in its place with the next list.
        co_await refreshChats();
        co_return;
    }
    Chat::Changes changes;
    const QJsonValue newPinned = answer.value(QStringLiteral("pinned"));
    // Only real booleans are taken over: if the answer holds pinned but not is_muted,
    // changes.isMuted stays unset even though both fields are named in the update.
    if (newPinned.isBool())
        changes.pinned = newPinned.toBool();
    const QJsonValue muted = answer.value(QStringLiteral("is_muted"));
    if (muted.isBool())
        changes.isMuted = muted.toBool();
    m_list->update(chatId, ChatList::Field::Pinned | ChatList::Field::Muted, changes);
    chatsChanged();
}

QCoro::Task<Chat> ChatsStore::acceptMessageRequest(QString chatId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    Chat chat = co_await ApiChats::acceptMessageRequest(server(), chatId);
    // The accepted chat is put in the store before the requests are fetched again, so it is
    // already there while that second call runs.
    if (self && current(generation)) {
        upsertChat(chat);
        co_await refreshMessageRequests();
    }
    co_return chat;
}

// Updates the first stored message that carries this poll. Does nothing if the chat has no loaded
// window or no message in it holds the poll.
void ChatsStore::applyPoll(const QString &chatId, const Poll &poll)
{
    MessageWindow *window = loadedWindow(chatId);
    if (!window)
        return;
    for (const Message &message : window->stored()) {
        if (message->poll && message->poll->id == poll.id) {
            window->replace(message.copyWith({.poll = poll}));
            emit changed();
            // The loop has to end here, because replace may alter the very list being walked.
            return;
        }
    }
}
