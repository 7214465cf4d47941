/*
 * Reads one viewer of a story from a nested user object and the time of viewing, which stays text.
 */
#include "records/StoryViewer.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

StoryViewer StoryViewer::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader user = in.object(u"user"_s);
    return StoryViewer{PublicUser::fromJson(user.json(), user.path()), in.string(u"viewed_at"_s)};
}
