#pragma once

#include <QtWidgets/QWidget>

class GroupCall;
class QToolButton;

// The controls of a group call, centred and wrapping onto more rows when
// narrow: microphone, camera, switch camera (camera on), screen share (when
// offered) and the red "Leave".
class GroupCallControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButton = 52;
    static constexpr int kGap = 16;

    explicit GroupCallControls(QWidget *parent = nullptr);

    // Shows the call's state on the buttons.
    void refresh(const GroupCall &call);
    // The height the buttons need at that width.
    int heightFor(int width) const;

    QToolButton *microphone() const { return m_microphone; }
    QToolButton *camera() const { return m_camera; }
    QToolButton *switchCamera() const { return m_switch; }
    QToolButton *share() const { return m_share; }
    QToolButton *leave() const { return m_leave; }

signals:
    void microphoneClicked();
    void cameraClicked();
    void switchCameraClicked();
    void shareClicked();
    void leaveClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *button(const QString &objectName, void (GroupCallControls::*clicked)());
    QList<QToolButton *> shown() const;
    void place();

    QToolButton *m_microphone;
    QToolButton *m_camera;
    QToolButton *m_switch;
    QToolButton *m_share;
    QToolButton *m_leave;
};
