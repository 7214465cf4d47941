#include "DrivePlace.h"

using namespace Qt::StringLiterals;

std::optional<QString> DrivePlace::emptyKey() const
{
    if (!query.isEmpty())
        return std::nullopt;
    if (section != DriveSection::All)
        return DriveNames::sectionName(section);
    if (chatFolder)
        return DriveNames::chatFolderName(*chatFolder);
    return folderId ? u"folder"_s : u"root"_s;
}

bool DrivePlace::isDriveTop() const
{
    return section == DriveSection::All && !folderId && !chatFolder && query.isEmpty();
}

size_t qHash(const DrivePlace &place, size_t seed)
{
    // An absent optional hashes apart from every present value (-1 is no
    // enum's value, and a folder id is never hashed with the flag unset).
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(place.section));
    seed = combine(seed, place.folderId.has_value());
    seed = combine(seed, place.folderId.value_or(QString()));
    seed = combine(seed, place.chatFolder ? int(*place.chatFolder) : -1);
    seed = combine(seed, place.query);
    seed = combine(seed, place.sort);
    seed = combine(seed, place.order);
    seed = combine(seed, place.category ? int(*place.category) : -1);
    seed = combine(seed, int(place.filter));
    return seed;
}
