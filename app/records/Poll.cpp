/*
 * Reads a poll from JSON, building each answer with PollOption::fromJson.
 */
#include "records/Poll.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Poll Poll::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Poll poll;
    // The id is the one member read without a default.
    poll.id = in.string(u"id"_s);
    poll.question = in.stringOr(u"question"_s, u""_s);
    poll.options = in.listOr(u"options"_s, &PollOption::fromJson);
    poll.multipleChoice = in.boolOr(u"multiple_choice"_s, false);
    // A poll that does not say is anonymous, as in the field's own default.
    poll.anonymous = in.boolOr(u"anonymous"_s, true);
    poll.totalVoters = in.numberOr(u"total_voters"_s, 0);
    poll.closed = in.boolOr(u"closed"_s, false);
    poll.authorId = in.stringOr(u"author_id"_s, u""_s);
    return poll;
}
