#pragma once

#include "models/AvatarSpec.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QPainter;
class QRectF;

// The upper-cased first grapheme of the first word and, for two or more
// words, of the last ("?" without words).
QString avatarInitials(const QString &name);
// The palette key for the id: the user's own key when it is one of the
// seven, else one picked by a 31-based hash of the id's UTF-16 units.
QString avatarColorKey(const QString &id, const std::optional<QString> &nameColor);
QColor avatarColor(const QString &id, const std::optional<QString> &nameColor);
// The product logo asset, filling the box.
void paintProductLogo(QPainter *painter, const QRectF &box);
// Paints the avatar into the circle's bounding box; a null photo shows the
// initials.
void paintAvatar(QPainter *painter, const QRectF &box, const AvatarSpec &look, const QImage &photo = {});

// A round avatar as a widget (drawer header, folder sheet). The photo comes
// from the loader the app installs (the image cache); widgets below the
// services never fetch anything themselves.
class ChatAvatar : public QWidget {
    Q_OBJECT
public:
    ChatAvatar(const AvatarSpec &look, qreal radius = 22, QWidget *parent = nullptr);

    void setSpec(const AvatarSpec &look);
    const AvatarSpec &look() const { return m_spec; }
    bool showsPhoto() const { return !m_photo.isNull(); }

    // Called with an address, a pixel width, a context object and the
    // receiver of the decoded picture (never after the context is gone).
    using Loader = std::function<void(const QString &url, int pixelWidth, QObject *context,
                                      std::function<void(QImage)> done)>;
    static void setLoader(Loader loader);
    static const Loader &loader();
    // Called while a photo of kMovingRadius or more is painted, with its
    // address, pixel width, the painter and the circle's box: the picture to
    // draw now (an animated photo's current frame, as the view's motion rules
    // allow), null until it is there. Smaller avatars stay on their first frame.
    using Framer =
        std::function<QImage(const QString &url, int pixelWidth, const QPainter *painter, const QRectF &box)>;
    static void setFramer(Framer framer);
    static constexpr qreal kMovingRadius = 40;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();
    int photoWidth() const;

    AvatarSpec m_spec;
    qreal m_radius;
    QImage m_photo;
};
