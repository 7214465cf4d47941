#pragma once

#include "models/AvatarSpec.h"
#include "services/calls/GroupParticipant.h"

#include <QtWidgets/QWidget>

class ChatAvatar;
class QLabel;
class VideoView;

// One participant of a group call: the picture (a screen share fitted
// whole, a camera filling the tile, the own camera mirrored) or the avatar,
// the microphone-off mark and the name along the bottom, and a green border
// while the participant speaks. A click reports the participant.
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

signals:
    void tapped(const QString &identity);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void place();

    GroupParticipant m_participant;
    QString m_name;
    VideoView *m_video;
    ChatAvatar *m_avatar;
    QWidget *m_caption;
    QLabel *m_muted;
    QLabel *m_nameLabel;
};
