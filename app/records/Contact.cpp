/*
 * Builds a saved contact from JSON, handing the nested "user" object to PublicUser with its own
 * path.
 */
#include "records/Contact.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Contact Contact::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Contact contact{PublicUser::fromJson(in.object(u"user"_s).json(), in.pathOf(u"user"_s)),
                    in.optString(u"display_name"_s), in.stringOr(u"source"_s, u"manual"_s)};
    // Not kept; read so that a wrong type is still refused.
    in.optString(u"created_at"_s);
    return contact;
}
