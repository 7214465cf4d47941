/*
 * Reads a sticker pack, filling gaps from its other fields, and makes changed copies that leave
 * the original as it was.
 */
#include "records/StickerPack.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

StickerPack StickerPack::fromJson(const JsonValue &json, const QString &path, const QString &webBaseUrl)
{
    const JsonReader in(json, path);
    StickerPack pack;
    pack.id = in.string(u"id"_s);
    pack.title = in.stringOr(u"title"_s, u""_s);
    pack.shortName = in.stringOr(u"short_name"_s, u""_s);
    pack.ownerId = in.stringOr(u"owner_id"_s, u""_s);
    pack.isMine = in.boolOr(u"is_mine"_s, false);
    pack.installed = in.boolOr(u"installed"_s, false);
    const JsonValue &stickers = in.value(u"stickers"_s);
    // Without a count the length of the raw list is used: five stickers and no count give 5, and
    // no list gives 0.
    pack.count = in.numberOr(u"count"_s, stickers.isArray() ? stickers.toArray().size() : 0);
    // The default link is built from the short name, which must therefore be read before this
    // line.
    pack.link = in.stringOr(u"link"_s, webBaseUrl + u"/stickerpack/"_s + pack.shortName);
    pack.stickers = in.listOr(u"stickers"_s, &Sticker::fromJson);
    return pack;
}

StickerPack StickerPack::copyWith(std::optional<bool> newInstalled,
                                  std::optional<QList<Sticker>> newStickers) const
{
    StickerPack copy = *this;
    if (newInstalled)
        copy.installed = *newInstalled;
    if (newStickers) {
        // The count follows the new list and is taken before the list is moved away.
        copy.count = newStickers->size();
        copy.stickers = std::move(*newStickers);
    }
    return copy;
}
