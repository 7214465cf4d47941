#pragma once

#include "features/secret/SecretVoicePlayer.h"
#include "services/secret/SecretChatAccess.h"
#include "widgets/access/RowPart.h"

#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>

// Paints one message of a secret chat: a centred pill for a service line, or
// a bubble with its media, text, self-destruct countdown, edit mark, time and
// delivery mark. It reports what a point hits; the screen decides what a hit
// does. Pictures come from the screen's loader, which decrypts each sealed
// file once into memory and asks for a repaint when it is ready. What it
// paints is also told as each row's parts: the media's action, the retry
// mark, the message's menu, and the texts of a file, timer and time.
class SecretBubbleDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum class Hit { None, Bubble, Media, Retry };
    enum class MediaView { None, Photo, Video, Voice, File };

    // Where each part of a row sits, in row coordinates.
    struct Geometry {
        bool service = false;
        QRectF bubble;
        QRectF media;
        QRectF body;
        QRectF meta;
        QRectF mark;
        QString serviceText;
        qreal height = 0;
    };

    // The picture of a sealed file decoded at a pixel width.
    using ImageSource = std::function<QImage(const QString &sealedPath, int pixelWidth)>;
    using Clock = std::function<qint64()>;
    using VoiceState = std::function<SecretVoicePlayer::State(const QString &messageId)>;

    explicit SecretBubbleDelegate(QObject *parent = nullptr);

    void setPeerName(const QString &name);
    void setImageSource(ImageSource source) { m_images = std::move(source); }
    // The time the countdowns count to (tests step it).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setVoiceState(VoiceState state) { m_voice = std::move(state); }
    // The user's message corner radius (0 to 20).
    void setCornerRadius(qreal radius) { m_radius = radius; }
    qreal cornerRadius() const { return m_radius; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    Hit hitAt(const QRect &row, const QModelIndex &index, const QPoint &point) const;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    // A tap on a bubble away from its parts does nothing.
    bool rowHasAction(const QModelIndex &) const override { return false; }
    // What pressing the media does, as a person reads it (empty: nothing now).
    QString mediaAction(const SecretMessage &message) const;

    Geometry geometry(const SecretMessage &message, int width) const;
    // What the bubble's media shows, from its media map.
    static MediaView mediaView(const SecretMessage &message);
    // The tile's height for the picture's size (240 wide).
    static int tileHeight(const QJsonObject &media);
    // The countdown beside the time: none without a timer, a blank until it
    // starts, then " 12s " and so on.
    std::optional<QString> countdown(const SecretMessage &message) const;
    // The second line of a file row.
    static QString fileLine(const SecretMessage &message);
    // The voice note's samples: whole numbers clamped to 0..31, at most 100.
    static QList<int> voiceSamples(const QJsonObject &media);
    // The voice message's length: the player's once it knows it, else the
    // sender's.
    static qint64 voiceDurationMs(const QJsonObject &media, const SecretVoicePlayer::State &voice);
    // How much of the voice message has been played, 0..1.
    static qreal voicePlayed(const QJsonObject &media, const SecretVoicePlayer::State &voice);
    // Where the waveform (or the plain bar) goes in the media box.
    static QRectF voiceBar(const QRectF &media);

signals:
    // The message's menu was asked for without the pointer.
    void menuRequested(const QModelIndex &index);

private:
    // A row's geometry as last measured, for the message as it was then
    // (a hash of it: no text stays here once a message is gone).
    struct Measured {
        size_t content = 0;
        Geometry geometry;
    };
    // Text layout is the costly part of a row (colour emoji are decoded to
    // be measured), so each message's geometry is measured once per width
    // and content, and a chat opened again finds its rows measured. Keyed
    // by message id and width.
    static QHash<std::pair<QString, int>, Measured> &measuredRows();
    Geometry measure(const SecretMessage &message, int width) const;
    QString metaText(const SecretMessage &message) const;
    qreal metaWidth(const SecretMessage &message) const;
    void paintService(QPainter *painter, const Geometry &g) const;
    void paintBubble(QPainter *painter, const SecretMessage &message, const Geometry &g) const;
    void paintMeta(QPainter *painter, const SecretMessage &message, const Geometry &g) const;
    void paintTile(QPainter *painter, const SecretMessage &message, const QRectF &box) const;
    void paintVoice(QPainter *painter, const SecretMessage &message, const QRectF &box) const;
    void paintFile(QPainter *painter, const SecretMessage &message, const QRectF &box) const;

    QString m_peerName;
    ImageSource m_images;
    Clock m_clock;
    VoiceState m_voice;
    qreal m_radius = 18;
};
