/*
 * Shows one call and turns clicks, keys and drags into requests on the shared ActiveCall. A change
 * in the call enters through onCallChanged, which hands the streams to the two views and runs
 * refresh; refresh picks the view, sets visibility, labels and the one-second timer, and ends in
 * place, which lays the layers over each other. All of this uses the widgets without null checks,
 * so build has to run first. m_swapped decides which VideoView is the main picture and which is
 * the tile, and layout and input ask mainView and tileView for the answer.
 */
#include "features/calls/CallScreen.h"
#include "features/calls/CallScreenLook.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/calls/CallButton.h"
#include "features/calls/CallCoverSpinner.h"
#include "features/calls/CallReactionBar.h"
#include "features/calls/CallStatusText.h"
#include "features/calls/FloatingReactions.h"
#include "features/calls/ScreenPicker.h"
#include "features/calls/ScreenShareBanner.h"
#include "features/calls/VideoView.h"
#include "services/calls/ActiveCall.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

CallScreen::CallScreen(std::shared_ptr<ActiveCall> call, QWidget *parent)
    : QWidget(parent), m_call(std::move(call))
{
    setObjectName(QStringLiteral("call-screen"));
    setAccessibleName(QStringLiteral("Call with ") + m_call->peerName());
    // The connections below need m_floating and m_peer, so the widgets are built before anything
    // is connected.
    build();
    m_call->attachScreen();
    m_changed = connect(m_call.get(), &ActiveCall::changed, this, &CallScreen::onCallChanged);
    m_reactionSub = connect(m_call.get(), &ActiveCall::reaction, m_floating, &FloatingReactions::show);
    // The fit depends on the shape of the frame, which is the view's to report, so it follows this
    // signal as well as refresh.
    connect(m_peer, &VideoView::frameSizeChanged, this, &CallScreen::applyPeerFit);
    // The elapsed time moves on while the call is connected.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &CallScreen::refreshStatus);
    // Brings the page in line with a call that may already be under way, without waiting for its
    // next change.
    onCallChanged();
}

CallScreen::~CallScreen()
{
    // The call is shared and can outlive the page. Disconnecting comes first so that a change
    // announced during detachScreen would not reach a page being torn down.
    disconnect(m_changed);
    disconnect(m_reactionSub);
    m_call->detachScreen();
    // The pictures stop being asked for: nothing converts frames for a page
    // that is gone.
    m_self->clear();
    m_peer->clear();
}

// ---- building --------------------------------------------------------------------

void CallScreen::build()
{
    m_peer = new VideoView(this);
    m_peer->setAccessibleName(QStringLiteral("Picture of ") + m_call->peerName());
    m_peer->setCover(peerAvatar(32));
    m_peer->installEventFilter(this);
    m_self = new VideoView(this);
    m_self->setAccessibleName(QStringLiteral("Your camera"));
    m_self->setMirrored(true);
    auto *cameraOff = new QLabel();
    cameraOff->setPixmap(Icons::pixmap(QStringLiteral("video-off"), 32, QColor(255, 255, 255, 138)));
    cameraOff->setFixedSize(32, 32);
    m_self->setCover(cameraOff);
    m_self->installEventFilter(this);
    // Both views must exist by now, since markTile sets up the main picture and the tile together.
    markTile();
    m_voice = buildVoiceColumn();
    m_cover = buildCover();
    m_floating = new FloatingReactions(this);
    m_topBar = buildTopBar();
    m_banner = new ScreenShareBanner(this);
    connect(m_banner, &ScreenShareBanner::stopRequested, this, [this] { m_call->stopScreenShare(); });
    m_controls = buildControls();
    m_endView = buildEndView();
    m_compactIcon = new QLabel(this);
    m_compactIcon->setPixmap(Icons::pixmap(QStringLiteral("phone"), 48, Qt::white, devicePixelRatioF()));
    m_compactIcon->setAlignment(Qt::AlignCenter);
    // The animation gets no target here: placeTile sets it for each slide, because a swap changes
    // which view is the tile.
    m_tileMove = new QPropertyAnimation(this);
    m_tileMove->setPropertyName("pos");
    m_tileMove->setDuration(200);
    m_tileMove->setEasingCurve(QEasingCurve::OutCubic);
}

// The look falls back step by step. The peer's record gives photo, colour and id; without a peer
// the chat's id is used, and without that the call's own id. The name comes from the call in each
// case. The avatar is returned without a parent, so the caller has to hand it to something that
// takes it in, as the layout in buildVoiceColumn does.
QWidget *CallScreen::peerAvatar(int radius)
{
    AvatarSpec look;
    look.name = m_call->peerName();
    const std::optional<Call> &record = m_call->call();
    if (record && record->peer) {
        look.photoUrl = record->peer->avatarUrl;
        look.nameColor = record->peer->nameColor;
        look.id = record->peer->id;
    } else if (record && !record->chatId.isEmpty()) {
        look.id = record->chatId;
    } else {
        look.id = m_call->callId();
    }
    auto *avatar = new ChatAvatar(look, radius);
    avatar->setFixedSize(radius * 2, radius * 2);
    return avatar;
}

QWidget *CallScreen::buildVoiceColumn()
{
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("call-voice"));
    auto *layout = new QVBoxLayout(column);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(0);
    layout->addWidget(peerAvatar(48), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    m_voiceName = CallScreenLook::textLabel(column, 20, QFont::Normal, Qt::white);
    m_voiceName->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_voiceName);
    layout->addSpacing(8);
    m_voiceStatus = CallScreenLook::textLabel(column, 15, QFont::Normal, CallScreenLook::dimWhite());
    m_voiceStatus->setObjectName(QStringLiteral("call-status"));
    m_voiceStatus->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_voiceStatus);
    return column;
}

QWidget *CallScreen::buildCover()
{
    // Over a video call that is not (yet, or no longer) connected.
    auto *cover = new QWidget(this);
    cover->setObjectName(QStringLiteral("call-cover"));
    // Mouse events pass through to the picture below, so a double-click can still change the
    // peer's fit while the cover is up.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setAttribute(Qt::WA_StyledBackground);
    // Naming the cover in the selector keeps the shade off its child widgets, which would
    // otherwise darken their own areas a second time.
    cover->setStyleSheet(QStringLiteral("#call-cover { background: rgba(0, 0, 0, 138); }"));
    auto *layout = new QVBoxLayout(cover);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(new CallCoverSpinner(Qt::white, cover), 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    m_coverStatus = CallScreenLook::textLabel(cover, 15, QFont::Normal, Qt::white);
    m_coverStatus->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_coverStatus);
    return cover;
}

QWidget *CallScreen::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("call-top-bar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    auto *minimise =
        CallScreenLook::roundIconButton(bar, QStringLiteral("call-minimise"), QStringLiteral("Minimise"));
    minimise->setIcon(Icons::icon(QStringLiteral("minimise"), Qt::white, 24));
    connect(minimise, &QToolButton::clicked, this, &CallScreen::minimise);
    row->addWidget(minimise);
    auto *middle = new QWidget(bar);
    auto *lines = new QVBoxLayout(middle);
    lines->setContentsMargins(4, 0, 4, 0);
    lines->setSpacing(0);
    // A long name is cut with an ellipsis to the width the buttons leave.
    m_topName = new ElidedLabel(QString(), Qt::ElideRight, middle);
    m_topName->setObjectName(QStringLiteral("call-top-name"));
    m_topName->setFont(AppTheme::font(20, QFont::DemiBold));
    m_topName->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    lines->addWidget(m_topName);
    auto *statusRow = new QHBoxLayout();
    statusRow->setSpacing(4);
    m_topSignal = new QLabel(middle);
    m_topSignal->setFixedSize(14, 14);
    statusRow->addWidget(m_topSignal);
    m_topStatus = CallScreenLook::textLabel(middle, 13, QFont::Normal, CallScreenLook::dimWhite());
    m_topStatus->setObjectName(QStringLiteral("call-top-status"));
    statusRow->addWidget(m_topStatus, 1);
    lines->addLayout(statusRow);
    row->addWidget(middle, 1);
    m_reactionsButton =
        CallScreenLook::roundIconButton(bar, QStringLiteral("call-reactions"), QStringLiteral("Reactions"));
    // Opening the bar also lifts a tile that rests in a bottom corner, so the whole page is
    // refreshed and not only the bar's visibility.
    connect(m_reactionsButton, &QToolButton::clicked, this, [this] {
        m_reactionsOpen = !m_reactionsOpen;
        refresh();
    });
    row->addWidget(m_reactionsButton);
    m_shareButton = CallScreenLook::roundIconButton(bar, QStringLiteral("call-share-screen"),
                                                    QStringLiteral("Share screen"));
    connect(m_shareButton, &QToolButton::clicked, this, [this] { ScreenPicker::toggleShare(this, m_call); });
    row->addWidget(m_shareButton);
    return bar;
}

QWidget *CallScreen::buildControls()
{
    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("call-controls"));
    auto *column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    m_reactionBar = new CallReactionBar(controls);
    connect(m_reactionBar, &CallReactionBar::picked, this, &CallScreen::sendReaction);
    auto *barRow = new QHBoxLayout();
    barRow->setContentsMargins(16, 0, 16, 12);
    barRow->addWidget(m_reactionBar);
    column->addLayout(barRow);
    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    m_flip = new CallButton(QStringLiteral("call-flip"), controls);
    connect(m_flip, &CallButton::clicked, this, &CallScreen::switchCamera);
    m_camera = new CallButton(QStringLiteral("call-camera"), controls);
    connect(m_camera, &CallButton::clicked, this, [this] { m_call->toggleCamera(); });
    m_mic = new CallButton(QStringLiteral("call-mic"), controls);
    connect(m_mic, &CallButton::clicked, this, [this] { m_call->toggleMute(); });
    m_end = new CallButton(QStringLiteral("call-end"), controls);
    // The end button looks the same throughout the call, so it is set once here; the other three
    // are set again in refreshControls.
    m_end->setLook(QStringLiteral("call-end"), QStringLiteral("End Call"), false, colors().danger);
    connect(m_end, &CallButton::clicked, this, [this] { m_call->hangUp(); });
    for (CallButton *button : {m_flip, m_camera, m_mic, m_end})
        row->addWidget(button);
    column->addLayout(row);
    return controls;
}

QWidget *CallScreen::buildEndView()
{
    // The parts are kept because refresh fills in the icon and text each time it shows the end
    // view.
    m_endParts = CallScreenLook::endView(this);
    connect(m_endParts.close, &QPushButton::clicked, this, &CallScreen::leavePage);
    return m_endParts.view;
}

// ---- following the call -----------------------------------------------------------

void CallScreen::onCallChanged()
{
    // Both views take the call's present streams on each change, so a stream that starts or goes
    // away needs no signal of its own.
    m_self->setStream(m_call->localStream());
    m_peer->setStream(m_call->remoteStream());
    // m_popped makes a closed call take the page away once; a further change goes on to refresh
    // and does not ask for the removal again.
    if (m_call->closed() && !m_popped) {
        m_popped = true;
        leavePage();
        return;
    }
    refresh();
}

QString CallScreen::endText() const
{
    return CallScreenLook::endText(*m_call);
}

// Works out the whole look afresh from the call and the window size, so callers need not say what
// changed. A finished call wins over a small window: at 200x300 a running call is Compact, as 200
// is under 240, but a finished one shows End. m_view is set first because the visibility rules and
// place read it, and place comes last because showing or hiding widgets changes the size hints it
// lays out by.
void CallScreen::refresh()
{
    const bool video = m_call->video();
    m_view = m_call->finished() ? View::End : CallLayout::compact(size()) ? View::Compact : View::Full;
    const bool full = m_view == View::Full;
    const bool compact = m_view == View::Compact;
    m_endView->setVisible(m_view == View::End);
    if (m_view == View::End)
        CallScreenLook::showEnd(m_endParts, *m_call);
    m_peer->setVisible(video && m_view != View::End);
    m_peer->setCovered(!m_call->remoteStream());
    m_self->setVisible(video && full);
    m_self->setCovered(m_call->cameraOff());
    m_voice->setVisible(!video && full);
    m_compactIcon->setVisible(!video && compact);
    // Reconnecting is not Connected either, so the cover returns while a video call tries to
    // recover.
    m_cover->setVisible(video && full && m_call->phase() != CallPhase::Connected);
    m_floating->setVisible(full);
    m_topBar->setVisible(full);
    m_banner->setVisible(full && m_call->screenSharing());
    m_controls->setVisible(full);
    m_reactionBar->setVisible(m_reactionsOpen);
    m_voiceName->setText(m_call->peerName());
    // A voice call has the name in its middle column, so the bar's label is emptied but not
    // hidden.
    m_topName->setFullText(video ? m_call->peerName() : QString());
    m_topStatus->setVisible(video);
    m_reactionsButton->setIcon(Icons::icon(
        m_reactionsOpen ? QStringLiteral("emoji-filled") : QStringLiteral("emoji"), Qt::white, 24));
    refreshControls();
    refreshStatus();
    applyPeerFit();
    // Starting a running QTimer begins its interval again. Without the isActive check, refreshes
    // in quick succession, as during a resize, would keep putting off the next tick.
    if (m_call->phase() == CallPhase::Connected && !m_tick.isActive())
        m_tick.start();
    else if (m_call->phase() != CallPhase::Connected)
        m_tick.stop();
    place();
}

// The icon shows the present state and the text the action on offer: a muted microphone has the
// mic-off icon with the word Unmute.
void CallScreen::refreshControls()
{
    const bool video = m_call->video();
    m_flip->setVisible(video && m_call->canSwitchCamera());
    m_flip->setLook(QStringLiteral("camera-switch"), QStringLiteral("Flip"), false);
    m_camera->setVisible(video);
    m_camera->setLook(m_call->cameraOff() ? QStringLiteral("video-off") : QStringLiteral("video"),
                      m_call->cameraOff() ? QStringLiteral("Start Video") : QStringLiteral("Stop Video"),
                      m_call->cameraOff());
    m_mic->setLook(m_call->muted() ? QStringLiteral("mic-off") : QStringLiteral("mic"),
                   m_call->muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"), m_call->muted());
    ScreenPicker::styleShareButton(m_shareButton, *m_call);
}

// Writes the same status to all three labels, whichever is showing, so a change of view finds the
// text up to date. The tick calls this directly, which moves the elapsed time on without laying
// out the page again.
void CallScreen::refreshStatus()
{
    const QString status = CallStatusText::label(*m_call, QDateTime::currentDateTime());
    m_voiceStatus->setText(status);
    m_coverStatus->setText(status);
    m_topStatus->setText(status);
    const CallPhase phase = m_call->phase();
    const bool live = phase == CallPhase::Connected || phase == CallPhase::Reconnecting;
    m_topSignal->setVisible(live && m_call->video());
    if (live)
        m_topSignal->setPixmap(Icons::pixmap(phase == CallPhase::Connected ? QStringLiteral("signal")
                                                                           : QStringLiteral("signal-off"),
                                             14, CallScreenLook::dimWhite(), devicePixelRatioF()));
}

// ---- placing the layers ---------------------------------------------------------

VideoView *CallScreen::mainView() const
{
    // Views keep their streams through a swap; only this flag, and with it their role, changes.
    return m_swapped ? m_self : m_peer;
}

VideoView *CallScreen::tileView() const
{
    return m_swapped ? m_peer : m_self;
}

QRect CallScreen::tileGeometry() const
{
    return tileView()->geometry();
}

// Sets geometry and stacking in one pass. The raises run from the bottom up: tile, floating
// reactions, top bar, banner, controls, end view. The voice column and the cover are not raised,
// so they stay between the lowered main picture and the tile. A new layer needs its place in this
// order.
void CallScreen::place()
{
    const QRect whole = rect();
    m_endView->setGeometry(whole);
    m_compactIcon->setGeometry(whole);
    m_voice->setGeometry(whole);
    m_cover->setGeometry(whole);
    m_floating->setGeometry(whole);
    // Compact shows the peer even when the pictures are swapped, so this branch names m_peer and
    // does not go through mainView.
    if (m_view == View::Compact) {
        m_peer->setGeometry(whole);
        m_peer->lower();
        return;
    }
    mainView()->setGeometry(whole);
    mainView()->lower();
    // A drag or a running slide owns the tile's position, and a refresh in the middle of one must
    // not jerk the tile back to its corner.
    if (!m_dragPosition && m_tileMove->state() != QAbstractAnimation::Running)
        placeTile(false);
    tileView()->raise();
    m_floating->raise();
    m_topBar->setGeometry(0, 0, width(), m_topBar->sizeHint().height());
    m_topBar->raise();
    // The banner keeps 16 pixels free on each side up to a width of 420: a page 400 wide gives 368
    // at x = 16, one 1000 wide gives 420 at x = 290.
    const int bannerWidth = std::min(width() - 32, 420);
    m_banner->setGeometry((width() - bannerWidth) / 2, 64, bannerWidth, m_banner->sizeHint().height());
    m_banner->raise();
    // The hint is smaller while the reaction bar is hidden, so the strip is measured each time and
    // set against the bottom edge.
    const int controlsHeight = m_controls->sizeHint().height();
    m_controls->setGeometry(0, height() - controlsHeight, width(), controlsHeight);
    m_controls->raise();
    m_endView->raise();
}

// Sends the tile to the corner held in m_corner, at once or by a slide from where it is now. The
// resize matters after a swap, when the new tile still has the size of the whole page. With
// reduced motion the slide becomes a plain move.
void CallScreen::placeTile(bool animated)
{
    VideoView *tile = tileView();
    tile->resize(CallLayout::kTile);
    const QPoint target = CallLayout::tileOrigin(m_corner, size(), 0, 0, m_reactionsOpen);
    if (!animated || ScreenConfig::reduceMotion(AppScope::serviceOf(this, &AppScope::settings))) {
        tile->move(target);
        return;
    }
    // Qt refuses a new target for a running animation, so an earlier slide is stopped before the
    // tile is set.
    m_tileMove->stop();
    m_tileMove->setTargetObject(tile);
    m_tileMove->setStartValue(tile->pos());
    m_tileMove->setEndValue(target);
    m_tileMove->start();
}

// The tile's centre picks the corner. In a 400x700 page a drop at (200, 300) has its centre at
// (255, 375), right of 200 and below 350, so it goes to the bottom right and slides to (274, 414)
// with the reactions closed. Clearing m_dragPosition lets place manage the tile again, and the
// move gives the slide its starting point when the caller is not a drag.
void CallScreen::dropTile(const QPoint &position)
{
    m_corner = CallLayout::snapCorner(position, size());
    m_dragPosition.reset();
    tileView()->move(position);
    placeTile(true);
}

void CallScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size can cross the compact threshold, so visibility has to be worked out again along
    // with the geometry.
    refresh();
}

void CallScreen::paintEvent(QPaintEvent *)
{
    // The voice column and the end view have no background of their own and rely on this black.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

// ---- input ----------------------------------------------------------------------------

bool CallScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Both VideoViews send their events through here. Outside the full view of a video call they
    // pass on untouched. Returning true keeps an event from the view itself. The tile is looked up
    // for each event, so the roles follow a swap at once.
    auto *view = qobject_cast<VideoView *>(watched);
    if (!view || m_view != View::Full || !m_call->video())
        return QWidget::eventFilter(watched, event);
    const bool isTile = view == tileView();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Other keys go on to the view, so Tab can still move the focus away from the tile.
        if (!isTile || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space))
            return false;
        swapPictures();
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The fit changes only while the peer is the main picture. On the tile, the first click
        // has already swapped the pictures; swallowing the second without starting a drag means
        // its release does not swap them back.
        if (!isTile && view == m_peer)
            flipPeerFit();
        return true;
    case QEvent::MouseButtonPress:
        if (isTile) {
            // Stopping the slide lets the tile be caught on its way to a corner; otherwise the
            // animation and the drag would both move it.
            m_tileMove->stop();
            m_dragPosition = view->pos();
            m_dragFrom = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        }
        return isTile;
    case QEvent::MouseMove:
        if (isTile && m_dragPosition) {
            // Global points are used because the tile moves under the cursor and its local
            // coordinates move with it. Each event adds the step since the last one: from (274,
            // 414), a cursor going from (900, 600) to (890, 585) takes the tile to (264, 399).
            const QPoint now = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            m_dragPosition = *m_dragPosition + (now - m_dragFrom);
            m_dragFrom = now;
            view->move(*m_dragPosition);
        }
        return isTile;
    case QEvent::MouseButtonRelease:
        if (isTile && m_dragPosition) {
            const QPoint dropped = *m_dragPosition;
            // The test is against the tile's resting place, not the point of the press. A tile
            // caught in mid-slide is therefore dropped and snaps again, while one dragged away and
            // brought back exactly counts as a tap.
            if (dropped == CallLayout::tileOrigin(m_corner, size(), 0, 0, m_reactionsOpen)) {
                // No movement: a tap swaps the pictures.
                m_dragPosition.reset();
                // The drag has to be cleared before this, because place leaves the tile alone
                // while m_dragPosition is set and the new tile would keep its full-page size.
                swapPictures();
            } else {
                dropTile(dropped);
            }
        }
        return isTile;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void CallScreen::swapPictures()
{
    // Read before the flag changes, while tileView still means the old tile. The focus then moves
    // to the new tile, so that Enter can swap the pictures back.
    const bool hadFocus = tileView()->hasFocus();
    m_swapped = !m_swapped;
    markTile();
    if (hadFocus)
        tileView()->setFocus();
    place();
}

void CallScreen::markTile()
{
    // The main picture may have been the tile a moment ago, so whatever the tile's role gave it is
    // taken back here.
    VideoView *main = mainView();
    main->setObjectName(main == m_self ? QStringLiteral("call-video-self")
                                       : QStringLiteral("call-video-peer"));
    main->setFocusPolicy(Qt::NoFocus);
    main->setAccessibleDescription({});
    main->setTileCorners(0);
    // The key goes with whichever picture is small, and so does the focus:
    // the tile is the one picture reached by Tab, and Enter or Space swaps.
    VideoView *tile = tileView();
    tile->setObjectName(QStringLiteral("call-small-tile"));
    tile->setFocusPolicy(Qt::TabFocus);
    tile->setAccessibleDescription(QStringLiteral("Press Enter to swap the pictures"));
    tile->setTileCorners(12);
}

void CallScreen::flipPeerFit()
{
    // Starts from the fit now in force and pins its opposite. A landscape picture in a portrait
    // page is whole by default, so the first double-click stores false and fills the page. From
    // then on the user's choice holds for the life of the page. The page's size can stand for the
    // peer's because a double-click gets here only while the peer is the main picture.
    const bool now = CallLayout::containPeer(*m_peer, size(), m_peerFitOverride);
    m_peerFitOverride = !now;
    applyPeerFit();
}

void CallScreen::applyPeerFit()
{
    // Before the first frame has a size, and with no choice by the user, the answer is false and
    // the view is set to Fill; frameSizeChanged leads back here later.
    const bool contain = CallLayout::containPeer(*m_peer, m_peer->size(), m_peerFitOverride);
    m_peer->setFit(contain ? VideoView::Fit::Contain : VideoView::Fit::Fill);
}

void CallScreen::sendReaction(const QString &emoji)
{
    m_call->sendReaction(emoji);
    m_floating->show(emoji);
}

void CallScreen::switchCamera()
{
    // The switch can finish after the page is gone. The QPointer is null by then and the message
    // is skipped, while the shared pointer keeps the call alive through the wait.
    QPointer<CallScreen> self(this);
    // Page and call are passed as parameters and not captured: a coroutine copies its parameters
    // into its own frame, but captures live in the lambda, which is destroyed when switchCamera
    // returns.
    auto run = [](QPointer<CallScreen> screen, std::shared_ptr<ActiveCall> call) -> QCoro::Task<> {
        const bool switched = co_await call->switchCamera();
        if (!switched && screen)
            showSnackBar(screen, QStringLiteral("Couldn't switch camera."), 4000);
    };
    runDetached(run(self, m_call), QStringLiteral("call"), QStringLiteral("camera switch"));
}

void CallScreen::minimise()
{
    // Only the page goes; no hangUp is made here.
    leavePage();
}

void CallScreen::leavePage()
{
    // Minimise, the end view's button and a closed call all leave this way. A page outside a
    // navigator closes as a plain widget. Nothing of the page is used after the removal, which may
    // be the end of it.
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        close();
        return;
    }
    navigator->remove(this);
}
