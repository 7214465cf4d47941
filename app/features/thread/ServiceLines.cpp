#include "features/thread/ServiceLines.h"

#include "records/MessageTexts.h"
#include "services/chats/ChatsStore.h"

using namespace Qt::StringLiterals;

namespace ServiceLines {

namespace {

// The name of an id the store or the chat knows; none when nobody does.
std::optional<QString> knownName(const QString &id, const std::optional<Chat> &chat, ChatsStore *store,
                                 const QString &myId)
{
    if (!myId.isEmpty() && id == myId)
        return u"You"_s;
    if (chat && id == (*chat)->id)
        return chat->title();
    const std::optional<PublicUser> user = store ? store->userById(id) : std::nullopt;
    if (!user)
        return std::nullopt;
    return user->displayName.value_or(user->username.value_or(u"Unnamed account"_s));
}

std::optional<QString> pinnedText(const ServiceInfo &event, const Message &message, ChatsStore *store)
{
    if (!event.messageId || !store)
        return std::nullopt;
    const std::optional<Message> pinned = store->messageById(message->chatId, *event.messageId);
    if (!pinned || pinned->extra().deletedAt || pinned->extra().moderation)
        return std::nullopt;
    PreviewFacts facts;
    facts.call = pinned->extra().call;
    if ((*pinned)->body && !(*pinned)->body->isEmpty())
        return *(*pinned)->body;
    return messagePreview((*pinned)->type, std::nullopt, facts);
}

} // namespace

QString sentence(const Message &message, const std::optional<Chat> &chat, ChatsStore *store,
                 const QString &myId)
{
    const std::shared_ptr<const ServiceInfo> &event = message->service;
    ServiceTextOptions options;
    options.channel = chat && (*chat)->type == "channel"_L1;
    QString actor;
    if (event) {
        bool everyone = true;
        for (const QString &id : event->targetIds) {
            const std::optional<QString> name = knownName(id, chat, store, myId);
            everyone = everyone && name.has_value();
            if (name)
                options.targets.append(*name);
        }
        if (!everyone)
            options.targets.clear();
        options.pinned = pinnedText(*event, message, store);
    }
    const QString actorId = event && !event->actorId.isEmpty() ? event->actorId : message->senderId;
    actor = knownName(actorId, chat, store, myId).value_or(u"Someone"_s);
    return serviceText(event ? std::optional<ServiceInfo>(*event) : std::nullopt, actor, options);
}

} // namespace ServiceLines
