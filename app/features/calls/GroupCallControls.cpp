/*
 * Builds the round buttons, passes their clicks on as signals and lays out the shown ones by hand.
 * refresh() restyles them from the call and places them again, while heightFor() uses the same row
 * arithmetic to tell the owner how much height to give. Both count the buttons that are not
 * hidden, so refresh() has to run before heightFor() for the height to fit the call's state.
 */
#include "features/calls/GroupCallControls.h"

#include "features/calls/ScreenPicker.h"
#include "services/calls/GroupCall.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QToolButton>

namespace GroupControlsLook {

QString roundStyle(const QString &background)
{
    return QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }"
                          "QToolButton:focus { border: 2px solid white; }")
        .arg(GroupCallControls::kButton / 2)
        .arg(background);
}

void look(QToolButton *button, const QString &icon, const QString &tooltip, const QString &background)
{
    button->setIcon(Icons::icon(icon, Qt::white, 26));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setStyleSheet(roundStyle(background));
}

// The stronger white marks a muted microphone, a camera that is off or a running screen share.
const QString kPlain = QStringLiteral("rgba(255,255,255,61)");
const QString kOn = QStringLiteral("rgba(255,255,255,138)");

} // namespace GroupControlsLook

GroupCallControls::GroupCallControls(QWidget *parent)
    : QWidget(parent),
      m_microphone(button(QStringLiteral("group-mic"), &GroupCallControls::microphoneClicked)),
      m_camera(button(QStringLiteral("group-camera"), &GroupCallControls::cameraClicked)),
      m_switch(button(QStringLiteral("group-switch-camera"), &GroupCallControls::switchCameraClicked)),
      m_share(button(QStringLiteral("group-share-screen"), &GroupCallControls::shareClicked)),
      m_leave(button(QStringLiteral("group-leave"), &GroupCallControls::leaveClicked))
{
    setObjectName(QStringLiteral("group-controls"));
    // These two keep one look for good; the others get theirs from refresh().
    GroupControlsLook::look(m_switch, QStringLiteral("camera-switch"), QStringLiteral("Switch camera"),
                            GroupControlsLook::kPlain);
    GroupControlsLook::look(m_leave, QStringLiteral("call-end"), QStringLiteral("Leave"),
                            colors().danger.name());
}

QToolButton *GroupCallControls::button(const QString &objectName, void (GroupCallControls::*clicked)())
{
    auto *made = new QToolButton(this);
    made->setObjectName(objectName);
    made->setFixedSize(kButton, kButton);
    made->setIconSize(QSize(26, 26));
    made->setCursor(Qt::PointingHandCursor);
    connect(made, &QToolButton::clicked, this, clicked);
    return made;
}

void GroupCallControls::refresh(const GroupCall &call)
{
    using namespace GroupControlsLook;
    look(m_microphone, call.muted() ? QStringLiteral("mic-off") : QStringLiteral("mic"),
         call.muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"), call.muted() ? kOn : kPlain);
    look(m_camera, call.cameraOff() ? QStringLiteral("video-off") : QStringLiteral("video"),
         call.cameraOff() ? QStringLiteral("Turn camera on") : QStringLiteral("Turn camera off"),
         call.cameraOff() ? kOn : kPlain);
    m_switch->setVisible(!call.cameraOff());
    ScreenPicker::styleShareButton(m_share, call);
    // Size and style are set after the picker's styling, so they hold whatever it chose.
    m_share->setFixedSize(kButton, kButton);
    m_share->setStyleSheet(roundStyle(call.screenSharing() ? kOn : kPlain));
    place();
}

QList<QToolButton *> GroupCallControls::shown() const
{
    QList<QToolButton *> list;
    for (QToolButton *button : {m_microphone, m_camera, m_switch, m_share, m_leave}) {
        // isVisible() would also be false while the whole screen is not yet shown, and would leave
        // the list empty.
        if (!button->isHidden())
            list.append(button);
    }
    return list;
}

int GroupCallControls::heightFor(int width) const
{
    // The last button in a row needs no gap after it, hence the added gap. At width 200, 216 / 68
    // gives 3 per row, so five buttons take 2 rows and 120 pixels of height.
    const int perRow = std::max(1, (width + kGap) / (kButton + kGap));
    const int count = int(shown().size());
    const int rows = std::max(1, (count + perRow - 1) / perRow);
    return rows * kButton + (rows - 1) * kGap;
}

void GroupCallControls::place()
{
    const QList<QToolButton *> buttons = shown();
    const int perRow = std::max(1, (width() + kGap) / (kButton + kGap));
    for (int i = 0; i < buttons.size(); ++i) {
        const int row = i / perRow;
        const int inRow = std::min(perRow, int(buttons.size()) - row * perRow);
        // Each row is centred by its own width: at 200 wide, a last row of two is 120 wide and
        // starts at 40.
        const int rowWidth = inRow * kButton + (inRow - 1) * kGap;
        const int column = i % perRow;
        buttons.at(i)->move((width() - rowWidth) / 2 + column * (kButton + kGap), row * (kButton + kGap));
    }
}

void GroupCallControls::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}
