#pragma once

#include "records/JsonValue.h"

#include <QtCore/QLatin1StringView>

#include <initializer_list>
#include <utility>

// Reads an enum-like JSON string by exact, case-sensitive name. Anything else
// (another text, null, a number, absence) gives the fallback, so a value a
// newer server adds never breaks a record.
template <typename Enum>
Enum enumByName(const JsonValue &value, std::initializer_list<std::pair<const char *, Enum>> names,
                Enum fallback)
{
    if (!value.isString())
        return fallback;
    for (const auto &[name, member] : names)
        if (value.toString() == QLatin1StringView(name))
            return member;
    return fallback;
}

// The wire name of an enum value from the same table.
template <typename Enum>
QString enumName(Enum member, std::initializer_list<std::pair<const char *, Enum>> names)
{
    for (const auto &[name, candidate] : names)
        if (candidate == member)
            return QString::fromLatin1(name);
    return {};
}
