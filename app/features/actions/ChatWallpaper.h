#pragma once

#include "records/Chat.h"
#include "widgets/theme/AppColors.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <optional>

class ChatsStore;
class QAbstractScrollArea;
class QPainter;

// Paints a chat's wallpaper on the surface behind the whole thread column
// (the list, what stands in for an empty one, the strips): the chat's photo
// when it has one, else the colour of its named wallpaper (or of the
// account's default), else the doodle pattern of the theme. The picture is
// made once per size, theme and choice and only copied while scrolling.
class ChatWallpaper : public QObject {
    Q_OBJECT
public:
    enum class Kind { Doodle, Colour, Photo };

    // Paints on `surface`, which owns it.
    ChatWallpaper(QWidget *surface, ChatsStore *store);
    // Makes a scrolling view over the surface let the wallpaper through.
    static void showThrough(QAbstractScrollArea *view);

    // The chat's wallpaper fields came or changed.
    void setChat(const Chat &chat);
    Kind kind() const { return m_kind; }

    // The doodle pattern's three colours for a theme.
    struct DoodleColors {
        QColor from;
        QColor to;
        QColor glyph;
    };
    static DoodleColors doodleColors(Brightness brightness, const AppColors &theme);
    // The lattice: a 72-pixel pitch, odd rows shifted by half, each glyph
    // tilted; glyphs cycle through twelve icons.
    static void paintDoodle(QPainter &painter, QSize size, const DoodleColors &colors);
    // The glyph drawn in a cell (the count of cells before it, across rows).
    static QString doodleGlyph(int cell);
    // The square a photo is decoded into for the space: the longer side in
    // device pixels rounded up to 512, from 512 to 8192.
    static int photoDecodeSize(QSizeF space, qreal devicePixelRatio);
    // The photo over the space: covering it when it is not wider than tall,
    // else contained over a blurred, darkened copy made from the backdrop
    // (the photo decoded narrow; the photo itself shrunk when none is given).
    static void paintPhoto(QPainter &painter, QSize size, const QImage &photo, const QImage &backdrop = {});
    // The width the blurred copy behind a contained photo is decoded at.
    static constexpr int kBackdropWidth = 64;
    // Where the whole photo stands over the blurred copy in a wide space.
    static QRect containedRect(QSize size, QSize photo);
    // The narrow copy as it looks drawn at `drawn` (logical pixels) and
    // blurred there with a Gaussian of 30.
    static QImage blurredAtDrawnSize(const QImage &narrow, QSize drawn, qreal devicePixelRatio);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void requestPhoto();
    // Loads the photo at a width into one of the two pictures, then repaints.
    void fetchInto(const QString &url, int pixelWidth, QImage *slot);
    void placeContained();

    // The surface painted on, which owns this object (so outlives it).
    QWidget *m_surface = nullptr;
    QPointer<ChatsStore> m_store;
    Kind m_kind = Kind::Doodle;
    std::optional<QString> m_key; // the named wallpaper's key
    std::optional<QString> m_photoUrl;
    QImage m_photo;
    QImage m_backdrop;
    int m_photoSize = 0;
    QPixmap m_cache;
    Brightness m_cachedFor = Brightness::Light;
    QWidget *m_contained = nullptr; // "wallpaper-contained"
};
