/*
 * Assembles a page from the parsers of its parts, Community and CommunityChat.
 */
#include "records/CommunityPage.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

CommunityPage CommunityPage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader community = in.object(u"community"_s);
    CommunityPage page;
    // The path goes along so that nested reads keep their place in the document.
    page.community = Community::fromJson(community.json(), community.path());
    page.chats = in.list(u"chats"_s, &CommunityChat::fromJson);
    page.privateChatCount = in.integerOr(u"private_chat_count"_s, 0);
    return page;
}
