#pragma once

#include "models/AvatarSpec.h"
#include "services/calls/GroupParticipant.h"

#include <QtWidgets/QWidget>

#include <optional>

class ChatAvatar;
class QLabel;
class VideoView;

// One participant of a group call: the picture (a screen share fitted
// whole, a camera filling the tile, the own camera mirrored) or the avatar,
// the microphone-off mark and the name along the bottom, and a green border
// while the participant speaks. A click on its tap target, which covers it
// all, reports the participant. A zoomable tile (the one in the spotlight)
// zooms its picture with the wheel, a pinch or the +, - and 0 keys, and pans
// it by dragging or with the arrow keys.
class ParticipantTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBorder = 3;

    explicit ParticipantTile(QWidget *parent = nullptr);
    ~ParticipantTile() override;

    void setParticipant(const GroupParticipant &participant, const QString &name, const AvatarSpec &look,
                        bool mirror);
    const GroupParticipant &participant() const { return m_participant; }
    QString name() const { return m_name; }
    VideoView *video() const { return m_video; }
    bool showsMuted() const;
    // What a tap, a click or Enter lands on: the whole tile.
    QWidget *tapTarget() const { return m_tap; }
    // Turning it off puts the picture back as placed.
    void setZoomable(bool zoomable);
    bool zoomable() const { return m_zoomable; }

signals:
    void tapped(const QString &identity);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void place();
    bool canZoom() const;
    // A tile position in the picture's own coordinates.
    QPointF inVideo(const QPointF &position) const;

    GroupParticipant m_participant;
    QString m_name;
    VideoView *m_video;
    ChatAvatar *m_avatar;
    QWidget *m_caption;
    QLabel *m_muted;
    QLabel *m_nameLabel;
    QWidget *m_tap;
    bool m_zoomable = false;
    // A press that moved past the drag distance pans instead of tapping.
    std::optional<QPointF> m_pressAt;
    QPointF m_lastDrag;
    bool m_panning = false;
};
