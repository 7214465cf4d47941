#pragma once

#include "records/Gif.h"

#include <QtCore/QAbstractListModel>

// The GIFs a search or the trending list gave, in the server's order; the
// next page is appended.
class GifResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        GifIdRole = Qt::UserRole + 1,
        PreviewRole,
        KeyRole, // the cell's element key: "gif-" and the GIF's id
    };

    explicit GifResultsModel(QObject *parent = nullptr);

    void clear();
    void append(const QList<Gif> &gifs);
    const Gif *gifAt(int row) const;
    // The preview address of a GIF: its preview, else the GIF itself.
    static QString previewOf(const Gif &gif);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<Gif> m_gifs;
};
