/*
 * Parses one page of files, each entry through ChatFile::fromJson, plus the cursor.
 */
#include "records/ChatFilesPage.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ChatFilesPage ChatFilesPage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ChatFilesPage page;
    page.files =
        in.listOr(u"files"_s, [](const JsonValue &v, const QString &p) { return ChatFile::fromJson(v, p); });
    // Stays empty when the answer carries no cursor.
    page.nextCursor = in.optString(u"next_cursor"_s);
    return page;
}
