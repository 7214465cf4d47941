#pragma once

#include "records/StickerPack.h"

#include <QtCore/QAbstractListModel>

// The person's sticker packs in the store's order, one row each, for the
// sticker manager.
class StickerPackListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        PackIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        MineRole,
        KeyRole, // "manager-pack-" and the pack's id
    };

    explicit StickerPackListModel(QObject *parent = nullptr);

    // "1 sticker", "12 stickers"; an own pack adds " · yours".
    static QString subtitleFor(const StickerPack &pack);

    void setPacks(QList<StickerPack> packs);
    const QList<StickerPack> &packs() const { return m_packs; }
    const StickerPack *packAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<StickerPack> m_packs;
};
