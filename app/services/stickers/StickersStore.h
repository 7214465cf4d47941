#pragma once

#include "core/SharedResult.h"
#include "records/Gif.h"
#include "records/Media.h"
#include "records/Message.h"
#include "records/Sticker.h"
#include "records/StickerPack.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>
#include <optional>

// One page of GIF results and the cursor of the next, none on the last.
struct GifPage {
    QList<Gif> items;
    std::optional<QString> nextCursor;
};

// The signed-in person's stickers: installed packs, favourites and the
// recently sent ones. Loaded on first use, reloaded when the server says the
// stickers changed, emptied when the account changes (an answer asked for by
// the previous account is dropped). The lists are replaced whole on every
// change, so a copy a reader keeps stays consistent.
class StickersStore : public DomainService {
    Q_OBJECT
public:
    static constexpr int kMaxRecent = 20;

    StickersStore(ApiService *api, ChatsStore *store, QObject *parent = nullptr);

    const QList<StickerPack> &packs() const { return m_packs; }
    const QList<Sticker> &favorites() const { return m_favorites; }
    const QList<Sticker> &recent() const { return m_recent; }
    // A load that started with nothing to show is running.
    bool loading() const { return m_loading; }
    // Why the last load that started with nothing to show failed.
    const std::optional<QString> &error() const { return m_error; }
    bool loaded() const { return m_loaded; }

    // Loads packs and favourites; a call while a load runs joins it and
    // asks for exactly one more load after it.
    QCoro::Task<> refresh();
    // The first call reads the recent list and loads; later calls join the
    // running load or return at once.
    QCoro::Task<> ensureLoaded();
    // ensureLoaded, waited for no longer than `limit`: true when it ended in
    // time (a failed load counts as ended). The load goes on either way.
    QCoro::Task<bool> ensureLoadedWithin(std::chrono::milliseconds limit);
    // The server announced a change: reload, once anything was loaded.
    void onUpdated();
    // Empties everything for another account; the stored recent lists stay.
    void reset();

    // A sticker was sent: it goes first in the recent list, which is stored.
    void addRecent(const Sticker &sticker);
    bool isFavorite(const QString &stickerId) const;
    // Changes the list at once and puts it back when the server refuses.
    QCoro::Task<> setFavorite(Sticker sticker, bool favorite);
    // Changes the packs once the server agreed.
    QCoro::Task<> setInstalled(StickerPack pack, bool installed);
    // Uploads a prepared sticker picture in one piece and gives its media.
    QCoro::Task<Media> upload(QByteArray bytes, QString mimeType, QString fileName);

    // Posts a sticker into a chat; once the server took it, it goes first in
    // the recent list.
    QCoro::Task<Message> send(QString chatId, Sticker sticker, std::optional<QString> replyToMessageId,
                              std::optional<QString> topicId);

    // One pack with its stickers, by id or by the short name of its link.
    QCoro::Task<StickerPack> pack(QString idOrShortName);
    QCoro::Task<StickerPack> createPack(QString title);
    QCoro::Task<StickerPack> renamePack(QString packId, QString title);
    QCoro::Task<> deletePack(QString packId);
    QCoro::Task<Sticker> addSticker(QString packId, QString mediaId, std::optional<QString> emoji);
    QCoro::Task<> removeSticker(QString packId, QString stickerId);

    // Trending GIFs for a blank query, else the search's results.
    QCoro::Task<GifPage> gifs(QString query, std::optional<QString> cursor);

signals:
    void changed();
    // An ensureLoaded started by ensureLoadedWithin ended.
    void loadSettled();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadRecent();
    // Reads the stored recent list once per account and puts it after what
    // was sent since.
    void mergeStoredRecent();
    void saveRecent() const;
    std::optional<QString> recentKey() const;
    void setRecent(QList<Sticker> recent);

    QList<StickerPack> m_packs;
    QList<Sticker> m_favorites;
    QList<Sticker> m_recent;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_loaded = false;
    bool m_recentRead = false;
    SharedResult<void> m_refresh;
    bool m_refreshAgain = false;
    // Moves on with every reset, so a load of the previous account asks for
    // no reload in this one.
    quint64 m_generation = 0;
};
