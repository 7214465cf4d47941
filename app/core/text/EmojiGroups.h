#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The emoji the picker offers, by category in the usual keyboard order, read
// once from the emoji data built into the app. Skin-tone variants are not
// listed of their own: an emoji that takes a tone says so, and toned() makes
// the variant.
struct GroupEmoji {
    QString emoji;
    QString name;
    bool takesTone = false;
};

struct EmojiGroup {
    QString title;
    QList<GroupEmoji> emoji;
};

class EmojiGroups {
public:
    EmojiGroups() = delete;
    static const QList<EmojiGroup> &all();
    // Five tones, 1 (light) to 5 (dark); 0 leaves the emoji as it is. The
    // tone follows the first code point, in place of a presentation selector
    // that stood there.
    static QString toned(const QString &emoji, int tone);
};
