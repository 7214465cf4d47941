/*
 * Reads a post with a default for each of its four fields; message_id is read for its check and
 * then dropped.
 */
#include "records/TopPost.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

TopPost TopPost::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    TopPost post{in.stringOr(u"preview"_s, u""_s), in.stringOr(u"type"_s, u"text"_s),
                 in.integerOr(u"view_count"_s, 0), in.integerOr(u"comment_count"_s, 0)};
    in.string(u"message_id"_s);
    return post;
}
