#pragma once

#include "features/calls/CallLayout.h"
#include "features/calls/CallScreenLook.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class ActiveCall;
class CallButton;
class CallReactionBar;
class FloatingReactions;
class ElidedLabel;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class ScreenShareBanner;
class VideoView;

// The full-window page of a one-to-one call: the peer, the status or time,
// both pictures of a video call, the controls, the share state, floating
// reactions and, once the call is over, why it ended. It never changes the
// call by itself: each control calls the call, and the page redraws on every
// change the call announces. It takes itself off the page stack when the
// call closes.
class CallScreen : public QWidget {
    Q_OBJECT
public:
    explicit CallScreen(std::shared_ptr<ActiveCall> call, QWidget *parent = nullptr);
    ~CallScreen() override;

    enum class View { Full, Compact, End };
    View view() const { return m_view; }
    bool swapped() const { return m_swapped; }
    bool reactionsOpen() const { return m_reactionsOpen; }
    CallLayout::Corner tileCorner() const { return m_corner; }
    QString endText() const;
    const std::shared_ptr<ActiveCall> &call() const { return m_call; }
    VideoView *peerView() const { return m_peer; }
    VideoView *selfView() const { return m_self; }
    FloatingReactions *reactions() const { return m_floating; }
    // The small tile's place (the self view or, swapped, the peer's).
    QRect tileGeometry() const;
    // Drops the tile at a point (its top-left) as a drag would.
    void dropTile(const QPoint &position);

    // Sends a reaction and floats it here at once.
    void sendReaction(const QString &emoji);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *buildTopBar();
    QWidget *buildControls();
    QWidget *buildEndView();
    QWidget *buildVoiceColumn();
    QWidget *buildCover();
    QWidget *peerAvatar(int radius);
    void onCallChanged();
    void refresh();
    void refreshControls();
    void refreshStatus();
    void place();
    void placeTile(bool animated);
    void switchCamera();
    void minimise();
    void leavePage();
    void swapPictures();
    void flipPeerFit();
    void applyPeerFit();
    VideoView *mainView() const;
    VideoView *tileView() const;
    // Gives the small picture the tile's key, focus and hint, the main one its own key.
    void markTile();

    std::shared_ptr<ActiveCall> m_call;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_reactionSub;
    View m_view = View::Full;
    bool m_popped = false;
    bool m_swapped = false;
    std::optional<bool> m_peerFitOverride;
    CallLayout::Corner m_corner = CallLayout::Corner::BottomRight;
    std::optional<QPoint> m_dragPosition;
    QPoint m_dragFrom;
    bool m_reactionsOpen = false;

    VideoView *m_self = nullptr;
    VideoView *m_peer = nullptr;
    QWidget *m_voice = nullptr;
    QLabel *m_voiceName = nullptr;
    QLabel *m_voiceStatus = nullptr;
    QWidget *m_cover = nullptr;
    QLabel *m_coverStatus = nullptr;
    FloatingReactions *m_floating = nullptr;
    QWidget *m_topBar = nullptr;
    ElidedLabel *m_topName = nullptr;
    QLabel *m_topSignal = nullptr;
    QLabel *m_topStatus = nullptr;
    QToolButton *m_reactionsButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    ScreenShareBanner *m_banner = nullptr;
    QWidget *m_controls = nullptr;
    CallReactionBar *m_reactionBar = nullptr;
    CallButton *m_flip = nullptr;
    CallButton *m_camera = nullptr;
    CallButton *m_mic = nullptr;
    CallButton *m_end = nullptr;
    QWidget *m_endView = nullptr;
    CallScreenLook::EndView m_endParts;
    QLabel *m_compactIcon = nullptr;
    QPropertyAnimation *m_tileMove = nullptr;
    QTimer m_tick;
};
