#pragma once

#include "records/PublicUser.h"

// One person who viewed a story.
struct StoryViewer {
    PublicUser user;
    QString viewedAt;

    static StoryViewer fromJson(const JsonValue &json, const QString &path = {});
};
