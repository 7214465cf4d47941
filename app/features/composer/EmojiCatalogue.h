#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// The emoji the picker offers, each with its English name (a shortcode such
// as "grinning-face"), faces first and then by code point. Read once from the
// emoji data built into the app.
struct CatalogueEmoji {
    QString emoji;
    QString name;
};

class EmojiCatalogue {
public:
    EmojiCatalogue() = delete;
    static const QList<CatalogueEmoji> &all();
    // The lower-case words of each emoji's name, in the order of all().
    static const QList<QStringList> &nameWords();
};
