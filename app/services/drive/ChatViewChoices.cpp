/*
 * Turns a filter or sort into its lower-case name by using the enum value as an array index, so
 * both must keep the same order.
 */
#include "services/drive/ChatViewChoices.h"

#include <array>

using namespace Qt::StringLiterals;

QString ChatViewChoices::filterName(ChatFileFilter filter)
{
    static const std::array names{u"all"_s, u"photos"_s, u"videos"_s, u"audio"_s, u"gifs"_s, u"files"_s};
    return names[size_t(filter)];
}

QString ChatViewChoices::sortName(ChatFileSort sort)
{
    static const std::array names{u"newest"_s, u"oldest"_s, u"largest"_s, u"smallest"_s};
    return names[size_t(sort)];
}
