/*
 * Reads the lists of a global search answer, then walks the raw messages a second time to index
 * sender names by message id.
 */
#include "records/SearchResults.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

SearchResults SearchResults::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    SearchResults results;
    results.users = in.list(u"users"_s, &PublicUser::fromJson);
    results.chats = in.list(u"chats"_s, &Chat::fromJson);
    results.channels = in.listOr(u"channels"_s, &Chat::fromJson);
    results.messages = in.list(u"messages"_s, &Message::fromJson);
    results.files = in.listOr(u"files"_s, &Media::fromJson);
    const JsonValue::Array &hits = in.value(u"messages"_s).toArray();
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const JsonValue &name = hits[i]["sender_name"];
        // A hit without a usable name gets no entry, so a lookup in senderNames can miss.
        if (!name.isString() || name.toString().isEmpty())
            continue;
        // The path carries the index, as in messages[2] for the third hit.
        const JsonReader hit(hits[i], in.pathOf(u"messages"_s) + u'[' + QString::number(i) + u']');
        results.senderNames.insert(hit.string(u"id"_s), name.toString());
    }
    return results;
}
