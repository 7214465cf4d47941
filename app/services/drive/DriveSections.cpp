/*
 * Gives the drive's sections, chat folders, filters and sorts their names and visible labels.
 * Apart from the two chat folders, each lookup uses the enum value as an index into a static
 * array. A new enum value needs a text at the same position, since the index is not checked.
 */
#include "DriveSections.h"

#include <array>

using namespace Qt::StringLiterals;

namespace DriveNames {

QString sectionName(DriveSection section)
{
    // DriveSection::Trash has the value 6 and so reads the seventh entry, "trash".
    static const std::array names{u"all"_s,   u"recent"_s,   u"starred"_s, u"shared"_s,
                                  u"links"_s, u"requests"_s, u"trash"_s,   u"usage"_s};
    return names[size_t(section)];
}

QString sectionLabel(DriveSection section)
{
    static const std::array labels{u"All files"_s,    u"Recent"_s,   u"Starred"_s, u"Shared with me"_s,
                                   u"Shared links"_s, u"Requests"_s, u"Trash"_s,   u"Usage"_s};
    return labels[size_t(section)];
}

QString chatFolderName(ChatFolder folder)
{
    return folder == ChatFolder::Sent ? u"sent"_s : u"received"_s;
}

QString chatFolderLabel(ChatFolder folder)
{
    return folder == ChatFolder::Sent ? u"Sent in chats"_s : u"Received in chats"_s;
}

QString filterLabel(ChatFileFilter filter)
{
    static const std::array labels{u"All"_s, u"Photos"_s, u"Videos"_s, u"Audio"_s, u"GIFs"_s, u"Files"_s};
    return labels[size_t(filter)];
}

QString sortLabel(ChatFileSort sort)
{
    static const std::array labels{u"Newest first"_s, u"Oldest first"_s, u"Largest first"_s,
                                   u"Smallest first"_s};
    return labels[size_t(sort)];
}

} // namespace DriveNames
