/*
 * Draws one of three backgrounds behind a chat: a photo, a plain colour or a pattern of tilted
 * glyphs. setChat decides the kind and drops the cached picture; the event filter on the surface
 * paints from that cache and has rebuild fill it when it is missing or the theme brightness has
 * changed. Photos are requested from rebuild, so loading starts with a paint and not with the
 * choice of chat. An image that arrives clears the cache and asks for another paint, which draws
 * it.
 */
#include "features/actions/ChatWallpaper.h"

#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/ImageBlur.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>

#include <cmath>
#include <numbers>

namespace ChatWallpaperParts {

constexpr int kPitch = 72;
constexpr int kGlyph = 24;

// paintDoodle and doodleGlyph both index this list by cell number, so a change of order moves the
// glyphs in both alike.
const QStringList &glyphs()
{
    // A messenger's doodles, in the order the lattice repeats them.
    static const QStringList list{
        QStringLiteral("chat"),   QStringLiteral("heart"),    QStringLiteral("star"),
        QStringLiteral("music"),  QStringLiteral("camera"),   QStringLiteral("emoji"),
        QStringLiteral("coffee"), QStringLiteral("airplane"), QStringLiteral("paw"),
        QStringLiteral("cloud"),  QStringLiteral("send"),     QStringLiteral("headphones")};
    return list;
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace ChatWallpaperParts

ChatWallpaper::ChatWallpaper(QWidget *surface, ChatsStore *store)
    : QObject(surface), m_surface(surface), m_store(store)
{
    // The strips and rows over the surface draw over the wallpaper, which is
    // painted before them; the surface no longer fills itself.
    m_surface->setAutoFillBackground(false);
    // The filter sees the surface's paint event before the surface does, which puts the wallpaper
    // beneath the surface's own drawing.
    m_surface->installEventFilter(this);
    // Where the contained photo of a wide window stands, for tests and
    // assistive tools; it draws nothing and takes no input.
    m_contained = new QWidget(m_surface);
    m_contained->setObjectName(QStringLiteral("wallpaper-contained"));
    m_contained->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_contained->hide();
}

void ChatWallpaper::showThrough(QAbstractScrollArea *view)
{
    // A viewport that fills nothing lets the surface's wallpaper through, and
    // Qt repaints it whole on a scroll instead of moving its pixels: the
    // wallpaper stands still while the rows move over it.
    view->viewport()->setAutoFillBackground(false);
    view->setAutoFillBackground(false);
}

QRect ChatWallpaper::containedRect(QSize size, QSize photo)
{
    // The photo is enlarged as well as shrunk to fit: 400 by 400 in a 1000 by 600 space becomes
    // 600 by 600, placed at x 200 and y 0.
    const QSize contained = photo.scaled(size, Qt::KeepAspectRatio);
    return {QPoint((size.width() - contained.width()) / 2, (size.height() - contained.height()) / 2),
            contained};
}

void ChatWallpaper::placeContained()
{
    const QSize size = m_surface->size();
    // A square surface does not count as wide, matching the test in paintPhoto; the two must agree
    // or the marker would stand where no contained photo is drawn.
    const bool shown = m_kind == Kind::Photo && !m_photo.isNull() && size.width() > size.height();
    if (shown) {
        m_contained->setGeometry(containedRect(size, m_photo.size()));
        // Kept at the bottom of the surface's children so it does not stack above the thread's
        // widgets.
        m_contained->lower();
    }
    m_contained->setVisible(shown);
}

// A non-empty photo url wins, then a key that names a known colour, then the pattern. Nothing is
// loaded here; the next paint does that.
void ChatWallpaper::setChat(const Chat &chat)
{
    Kind kind = Kind::Doodle;
    std::optional<QString> named;
    std::optional<QString> url = chat->more().wallpaperUrl;
    if (url && !url->isEmpty()) {
        kind = Kind::Photo;
    } else {
        // An empty url is turned into none, so the comparisons below and requestPhoto see a single
        // form of "no photo".
        url.reset();
        std::optional<QString> key = chat->more().wallpaper;
        // The account's default applies when the chat has no key at all. A chat whose own key is
        // unknown gets the pattern, not the default.
        if (!key && m_store && m_store->me()) {
            const QJsonValue fallback = m_store->me()->value(QStringLiteral("wallpaper"));
            if (fallback.isString())
                key = fallback.toString();
        }
        // Light serves here just to test whether the key names a colour; rebuild looks it up again
        // for the brightness in use.
        if (wallpaperColor(key, Brightness::Light)) {
            kind = Kind::Colour;
            named = key;
        }
    }
    // Repeated calls with the same choice keep the cache and the loaded photo.
    if (kind == m_kind && named == m_key && url == m_photoUrl)
        return;
    // Images are dropped on a change of url; resetting the size to 0, which photoDecodeSize never
    // returns, makes requestPhoto ask again.
    if (url != m_photoUrl) {
        m_photo = QImage();
        m_backdrop = QImage();
        m_photoSize = 0;
    }
    m_kind = kind;
    m_key = named;
    m_photoUrl = url;
    m_cache = QPixmap();
    placeContained();
    m_surface->update();
}

ChatWallpaper::DoodleColors ChatWallpaper::doodleColors(Brightness brightness, const AppColors &theme)
{
    if (brightness == Brightness::Dark) {
        const QColor tint = ChatWallpaperParts::withAlpha(theme.accent, 0.08);
        // Mixes 92 parts background with 8 parts accent by hand; the tint's own alpha plays no
        // part, as its colour channels do not include it. A background channel of 0.10 and an
        // accent of 0.60 give 0.092 + 0.048 = 0.14.
        const QColor over = QColor::fromRgbF(theme.background.redF() * (1 - 0.08f) + tint.redF() * 0.08f,
                                             theme.background.greenF() * (1 - 0.08f) + tint.greenF() * 0.08f,
                                             theme.background.blueF() * (1 - 0.08f) + tint.blueF() * 0.08f);
        return {theme.background, over, ChatWallpaperParts::withAlpha(Qt::white, 0.04)};
    }
    // The light pattern has fixed colours and ignores the theme passed in.
    return {QColor(0xF8, 0xFA, 0xFC), QColor(0xEE, 0xF2, 0xF6),
            ChatWallpaperParts::withAlpha(QColor(0x0F, 0x17, 0x2A), 0.04)};
}

// The cell must not be negative, as the remainder is used directly as an index. With twelve names,
// cell 12 starts again at "chat".
QString ChatWallpaper::doodleGlyph(int cell)
{
    return ChatWallpaperParts::glyphs().at(cell % ChatWallpaperParts::glyphs().size());
}

void ChatWallpaper::paintDoodle(QPainter &painter, QSize size, const DoodleColors &colors)
{
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    gradient.setColorAt(0, colors.from);
    gradient.setColorAt(1, colors.to);
    painter.fillRect(QRect(QPoint(0, 0), size), gradient);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Icons are rendered once per call and reused, since the lattice repeats them many times.
    QList<QPixmap> prepared;
    for (const QString &name : ChatWallpaperParts::glyphs())
        prepared.append(Icons::pixmap(name, ChatWallpaperParts::kGlyph, colors.glyph, dpr));
    painter.save();
    painter.setClipRect(QRect(QPoint(0, 0), size));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    int cell = 0;
    // Both loops run past the edges and the clip trims the excess. Cells outside the view are
    // counted too: a width of 360 gives j from -1 to 5, seven cells, so the second row starts at
    // cell 7 and the glyph at a given spot depends on the width.
    for (int i = 0; i * ChatWallpaperParts::kPitch < size.height() + ChatWallpaperParts::kPitch; ++i) {
        const int shift = i % 2 == 1 ? ChatWallpaperParts::kPitch / 2 : 0;
        for (int j = -1; j * ChatWallpaperParts::kPitch < size.width() + ChatWallpaperParts::kPitch;
             ++j, ++cell) {
            // In C++ the remainder of a negative number is negative, and j starts at -1; adding 5
            // and reducing again keeps k within 0 to 4. For j = -1 and i = 0, -3 becomes 2.
            const int k = ((3 * j + 7 * i) % 5 + 5) % 5;
            painter.save();
            painter.translate(j * ChatWallpaperParts::kPitch + shift + 12,
                              i * ChatWallpaperParts::kPitch + 12);
            // Gives tilts from -22.5 to 22.5 degrees in steps of 11.25. The origin was moved to
            // the glyph's centre first, so it turns in place.
            painter.rotate((k - 2) * 180.0 / 16.0);
            painter.drawPixmap(QPointF(-ChatWallpaperParts::kGlyph / 2.0, -ChatWallpaperParts::kGlyph / 2.0),
                               prepared.at(cell % prepared.size()));
            painter.restore();
        }
    }
    painter.restore();
}

int ChatWallpaper::photoDecodeSize(QSizeF space, qreal devicePixelRatio)
{
    const qreal longer = std::max(space.width(), space.height()) * devicePixelRatio;
    // Converting an infinite or NaN value to int is undefined, so such a space gets a fixed size.
    if (!std::isfinite(longer))
        return 2048;
    // Steps of 512 let small resizes reuse the decoded photo: 800 by 600 at a ratio of 1.5 needs
    // 1200 and gets 1536.
    const int rounded = int(std::ceil(longer / 512.0)) * 512;
    return std::clamp(rounded, 512, 8192);
}

void ChatWallpaper::paintPhoto(QPainter &painter, QSize size, const QImage &photo, const QImage &backdrop)
{
    const QRect area(QPoint(0, 0), size);
    // Scales an image until it fills the space and centres it, so the longer direction hangs over:
    // 400 by 400 in a 300 by 600 space becomes 600 by 600 at x -150.
    const auto cover = [&](const QImage &image) {
        const QSize scaled = image.size().scaled(size, Qt::KeepAspectRatioByExpanding);
        return QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
                     scaled);
    };
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (size.width() <= size.height()) {
        painter.drawImage(cover(photo), photo);
        painter.restore();
        return;
    }
    // The narrow copy covers the window, blurred with a Gaussian of 30 as
    // drawn there.
    const QImage narrow =
        backdrop.isNull() ? photo.scaledToWidth(kBackdropWidth, Qt::SmoothTransformation) : backdrop;
    const QRect drawn = cover(narrow);
    painter.drawImage(drawn,
                      blurredAtDrawnSize(narrow, drawn.size(),
                                         painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
    // Black at 102 of 255, about 40 percent. It goes on before the sharp photo, so only the
    // backdrop is darkened.
    painter.fillRect(area, QColor(0, 0, 0, 0x66));
    painter.drawImage(containedRect(size, photo.size()), photo);
    painter.restore();
}

QImage ChatWallpaper::blurredAtDrawnSize(const QImage &narrow, QSize drawn, qreal devicePixelRatio)
{
    // A blur that wide leaves no detail finer than a few pixels, so it is
    // made on a copy scaled to where the blur spans kWorkSigma of its pixels
    // (never larger than drawn) and stretched smoothly: the same picture as a
    // blur of 30 at the drawn size, at a small part of its cost.
    constexpr qreal kSigma = 30;
    constexpr qreal kWorkSigma = 4;
    if (narrow.isNull() || drawn.isEmpty())
        return narrow;
    // At a ratio of 1 the scale is 4/30, so a drawn size of 1200 by 900 is blurred at 160 by 120
    // with a sigma of 4. At a ratio of 2 the scale halves and the working size stays the same.
    const qreal scale = std::min(1.0, kWorkSigma / (kSigma * devicePixelRatio));
    // The lower bound of one pixel keeps a very thin area from rounding to an empty image.
    const QSize pixels = (QSizeF(drawn) * devicePixelRatio * scale).toSize().expandedTo(QSize(1, 1));
    const QImage work = narrow.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The sigma shrinks by the same factor as the image. The result is smaller than the drawn
    // area, and the caller has to stretch it.
    return ImageBlur::gaussian(work, kSigma * devicePixelRatio * scale);
}

void ChatWallpaper::requestPhoto()
{
    if (!m_surface || !m_photoUrl)
        return;
    const int wanted = photoDecodeSize(m_surface->size(), m_surface->devicePixelRatioF());
    // Stops a loop: an arriving photo clears the cache, the repaint runs rebuild, and rebuild
    // calls this again. It also returns before the backdrop check, so a surface that turns wide
    // within the same size step gets its backdrop from the photo itself in paintPhoto.
    if (wanted == m_photoSize)
        return;
    m_photoSize = wanted;
    fetchInto(*m_photoUrl, wanted, &m_photo);
    // A wide window shows the photo over a blurred copy: that one is decoded
    // narrow, as blurring drops the detail anyway.
    if (m_backdrop.isNull() && m_surface->width() > m_surface->height())
        fetchInto(*m_photoUrl, kBackdropWidth, &m_backdrop);
}

// The slot must be a member of this object, since it is written when the image arrives, long after
// the call may have returned.
void ChatWallpaper::fetchInto(const QString &url, int pixelWidth, QImage *slot)
{
    CachedImage::instance().request(url, pixelWidth, this, [this, url, slot](QImage image) {
        // The chat may have changed during the load; an image for another url is dropped, and a
        // failed load leaves the slot as it was.
        if (m_photoUrl != url || image.isNull())
            return;
        *slot = std::move(image);
        m_cache = QPixmap();
        placeContained();
        m_surface->update();
    });
}

void ChatWallpaper::rebuild()
{
    const qreal dpr = m_surface->devicePixelRatioF();
    m_cache = QPixmap(m_surface->size() * dpr);
    m_cache.setDevicePixelRatio(dpr);
    // Remembered so that eventFilter can tell when the theme has changed since the picture was
    // made.
    m_cachedFor = AppTheme::instance().brightness();
    QPainter painter(&m_cache);
    switch (m_kind) {
    case Kind::Colour:
        // The key was checked against Light in setChat; if it has no colour for this brightness,
        // the theme's background is used.
        m_cache.fill(wallpaperColor(m_key, m_cachedFor).value_or(colors().background));
        break;
    case Kind::Photo:
        // Asked for here because the decode size depends on the surface's current size and pixel
        // ratio.
        requestPhoto();
        if (!m_photo.isNull()) {
            m_cache.fill(Qt::black);
            paintPhoto(painter, m_surface->size(), m_photo, m_backdrop);
            break;
        }
        [[fallthrough]]; // the pattern until the photo is in
    case Kind::Doodle:
        paintDoodle(painter, m_surface->size(), doodleColors(m_cachedFor, colors()));
        break;
    }
}

bool ChatWallpaper::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_surface || watched != m_surface)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        // The cached picture is made for one exact size, so it cannot be reused after a resize.
        m_cache = QPixmap();
        placeContained();
    } else if (event->type() == QEvent::Paint) {
        if (m_cache.isNull() || m_cachedFor != AppTheme::instance().brightness())
            rebuild();
        // Only the part being repainted is copied (scrolling repaints a strip).
        const QRect dirty = static_cast<QPaintEvent *>(event)->rect();
        // The target rectangle is in logical pixels and the source in the cache's own: at a ratio
        // of 2, a strip at x 10 that is 100 wide is read from x 20 with a width of 200.
        const qreal dpr = m_cache.devicePixelRatio();
        QPainter painter(m_surface);
        painter.drawPixmap(
            dirty, m_cache,
            QRectF(dirty.x() * dpr, dirty.y() * dpr, dirty.width() * dpr, dirty.height() * dpr));
    }
    // The event is passed on, so the surface still handles its own resize and paints over the
    // wallpaper.
    return QObject::eventFilter(watched, event);
}
