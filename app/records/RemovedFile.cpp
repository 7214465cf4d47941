/*
 * Builds the record of a removed file from JSON, passing the nested media object and its path on
 * to the media reader and giving the request fields fallbacks.
 */
#include "records/RemovedFile.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

RemovedFile RemovedFile::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader media = in.object(u"media"_s);
    RemovedFile file;
    file.media = Media::fromJson(media.json(), media.path());
    file.requestCount = in.numberOr(u"request_count"_s, 0);
    file.requestsOpen = in.trueOnly(u"requests_open"_s);
    file.removedAt = in.stringOr(u"removed_at"_s, QString());
    return file;
}
