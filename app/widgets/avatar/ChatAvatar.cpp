/*
 * Paints round avatars into a caller's painter or as the ChatAvatar widget. Both ways end in
 * paintAvatar, which takes the logo for a service, else the photo, else initials on a coloured
 * disc. The widget gets its photo through one loader and its moving frames through one framer,
 * both shared by all avatars. The loader has to be installed before a widget is made or given a
 * new photo address, because load() runs only then.
 */
#include "widgets/avatar/ChatAvatar.h"

#include "widgets/text/PaintedLine.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QHash>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmapCache>

#include <cmath>

namespace ChatAvatarParts {

// The order is part of the result: avatarColorKey picks by position, so moving an entry recolours
// ids, and its modulus of 7 has to match the number of keys.
const QStringList &paletteKeys()
{
    static const QStringList keys{QStringLiteral("red"),   QStringLiteral("orange"), QStringLiteral("violet"),
                                  QStringLiteral("green"), QStringLiteral("cyan"),   QStringLiteral("blue"),
                                  QStringLiteral("pink")};
    return keys;
}

QString firstGrapheme(const QString &word)
{
    // An emoji or an accented letter can span several UTF-16 units; cutting after the first unit
    // would split it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : 1);
}

// The initials of a name, worked out once: rows paint the same avatars on
// every frame.
QString initialsOf(const QString &name)
{
    // Each thread has its own cache, so no lock is needed.
    thread_local QHash<QString, QString> known;
    if (const auto found = known.constFind(name); found != known.cend())
        return *found;
    // The whole cache is dropped at the first new name after it passes 2048, so it holds at most
    // 2049 entries.
    if (known.size() > 2048)
        known.clear();
    return *known.insert(name, avatarInitials(name));
}

// The slot stays an empty function until setLoader fills it, which is why load() tests it before
// calling.
ChatAvatar::Loader &loaderSlot()
{
    static ChatAvatar::Loader slot;
    return slot;
}

ChatAvatar::Framer &framerSlot()
{
    static ChatAvatar::Framer slot;
    return slot;
}

} // namespace ChatAvatarParts

QString avatarInitials(const QString &name)
{
    // Words part at every run of white space, Unicode spaces included. Each
    // part stands as it is, emoji and all: "Amélie 🌸" gives "A🌸".
    QStringList parts;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last word is closed by the same code. For
    // "Ann Lee", i = 3 adds "Ann" and i = 7, the size, adds "Lee".
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !name.at(i).isSpace())
            continue;
        // In a run of spaces i equals start, so no empty part is added.
        if (i > start)
            parts.append(name.mid(start, i - start));
        start = i + 1;
    }
    if (parts.isEmpty())
        return QStringLiteral("?");
    QString initials = ChatAvatarParts::firstGrapheme(parts.first()).toUpper();
    // Middle words are passed over: "Anna Maria Lopez" gives "AL".
    if (parts.size() >= 2)
        initials += ChatAvatarParts::firstGrapheme(parts.last()).toUpper();
    return initials;
}

QString avatarColorKey(const QString &id, const std::optional<QString> &nameColor)
{
    if (nameColor && ChatAvatarParts::paletteKeys().contains(*nameColor))
        return *nameColor;
    // Reducing at each step keeps h below 2^31, so the product cannot overflow 64 bits. For "ab":
    // 97, then 97 * 31 + 98 = 3105, and 3105 % 7 = 4 picks "cyan".
    quint64 h = 0;
    for (const QChar unit : id)
        h = (h * 31 + unit.unicode()) % (quint64(1) << 31);
    return ChatAvatarParts::paletteKeys().at(int(h % 7));
}

QColor avatarColor(const QString &id, const std::optional<QString> &nameColor)
{
    return nameColorFor(avatarColorKey(id, nameColor), QColor(0xFF0B63F6));
}

void paintProductLogo(QPainter *painter, const QRectF &box)
{
    // The logo asset of the welcome page and the window, drawn once for each
    // size: the service chat's row and the empty conversation pane show it
    // on every frame, and the pane is part of a warm start's first frame.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int side = std::max(1, int(std::ceil(std::max(box.width(), box.height()))));
    // The ratio belongs in the key because the same side needs a different pixmap on a screen of
    // another density.
    const QString key = QStringLiteral("kestrano-logo-%1@%2").arg(side).arg(ratio);
    QPixmap logo;
    if (!QPixmapCache::find(key, &logo)) {
        logo = Drawings::pixmap(Drawings::kLogo, side, {}, ratio);
        QPixmapCache::insert(key, logo);
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(box, logo, QRectF(logo.rect()));
    painter->restore();
}

void paintAvatar(QPainter *painter, const QRectF &box, const AvatarSpec &look, const QImage &photo)
{
    if (look.service) {
        paintProductLogo(painter, box);
        return;
    }
    // Without the save and restore pair the circular clip would cut off whatever the caller paints
    // next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!photo.isNull()) {
        QPainterPath circle;
        circle.addEllipse(box);
        painter->setClipPath(circle);
        // Cover the circle, cropping the longer side.
        const QSizeF scaled = QSizeF(photo.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 400 x 200 photo in a 40 x 40 box scales to 80 x 40 and starts 20 to the left of the
        // box; the clip removes both ends.
        const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter->drawImage(target, photo);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(avatarColor(look.id, look.nameColor));
        painter->drawEllipse(box);
        painter->setPen(Qt::white);
        // The size follows the radius: a box 40 wide gives 15. The floor of 6 keeps the font size
        // positive in tiny boxes.
        painter->setFont(
            AppTheme::font(std::max(6, int(std::lround(0.75 * box.width() / 2))), QFont::DemiBold));
        PaintedLine::draw(painter, box, Qt::AlignCenter, ChatAvatarParts::initialsOf(look.name),
                          Qt::ElideNone);
    }
    painter->restore();
}

ChatAvatar::ChatAvatar(const AvatarSpec &look, qreal radius, QWidget *parent)
    : QWidget(parent), m_spec(look), m_radius(radius)
{
    // The radius has no setter, so the size is settled here once.
    setFixedSize(sizeHint());
    setAccessibleName(look.name);
    load();
}

void ChatAvatar::setSpec(const AvatarSpec &look)
{
    // Compared before m_spec is overwritten. An unchanged address keeps its photo without a new
    // request; a changed one clears it at once, so the former picture never stands beside the new
    // name.
    const bool samePhoto = look.photoUrl == m_spec.photoUrl;
    m_spec = look;
    setAccessibleName(look.name);
    if (!samePhoto) {
        m_photo = {};
        load();
    }
    update();
}

void ChatAvatar::setLoader(Loader loader)
{
    ChatAvatarParts::loaderSlot() = std::move(loader);
}

const ChatAvatar::Loader &ChatAvatar::loader()
{
    return ChatAvatarParts::loaderSlot();
}

void ChatAvatar::setFramer(Framer framer)
{
    ChatAvatarParts::framerSlot() = std::move(framer);
}

QSize ChatAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_radius * 2));
    return {side, side};
}

void ChatAvatar::load()
{
    if (m_spec.service || !m_spec.photoUrl || m_spec.photoUrl->isEmpty() || !ChatAvatarParts::loaderSlot())
        return;
    const QString url = *m_spec.photoUrl;
    ChatAvatarParts::loaderSlot()(url, photoWidth(), this, [this, url](QImage image) {
        // setSpec may have moved on to another address while this one loaded; a late answer for
        // the old one is dropped.
        if (m_spec.photoUrl == url) {
            m_photo = std::move(image);
            update();
        }
    });
}

int ChatAvatar::photoWidth() const
{
    // Device pixels, so the picture stays sharp: radius 22 at a ratio of 1.5 asks for 66.
    return int(std::ceil(2 * m_radius * devicePixelRatioF()));
}

void ChatAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box(rect());
    QImage photo = m_photo;
    const ChatAvatar::Framer &framer = ChatAvatarParts::framerSlot();
    // The framer is asked only once the still photo is there, and a null frame leaves that photo
    // in place.
    if (m_radius >= kMovingRadius && framer && !photo.isNull() && m_spec.photoUrl) {
        const QImage frame = framer(*m_spec.photoUrl, photoWidth(), &painter, box);
        if (!frame.isNull())
            photo = frame;
    }
    paintAvatar(&painter, box, m_spec, photo);
}
