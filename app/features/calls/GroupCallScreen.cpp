/*
 * Shows one group call and follows it. A change of the call or of the window's size leads to
 * rebuild(), which picks the end, compact or full view, matches the tiles to the participants and
 * refreshes texts and controls; place() then lays everything out by hand from the state just
 * computed. Tiles are keyed by identity and kept while their participant stays, moving between
 * grid, spotlight and compact view by changing parent. The controls act on the shared call, not on
 * the widgets.
 */
#include "features/calls/GroupCallScreen.h"
#include "features/calls/CallScreenLook.h"

#include "core/Async.h"
#include "features/calls/CallLayout.h"
#include "features/calls/CallStatusText.h"
#include "features/calls/GroupCallControls.h"
#include "features/calls/ParticipantGrid.h"
#include "features/calls/ParticipantTile.h"
#include "features/calls/ScreenPicker.h"
#include "features/calls/ScreenShareBanner.h"
#include "features/viewers/ViewerSpinner.h"
#include "services/calls/GroupCall.h"
#include "services/chats/ChatsStore.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace GroupScreenLook {

constexpr int kStripHeight = 112;
constexpr int kMargin = 12;
const QColor kDimWhite = CallScreenLook::dimWhite();

// Participants' names are shown as written, never as markup.
QLabel *text(QWidget *parent, int size, int weight, const QColor &color)
{
    QLabel *label = CallScreenLook::textLabel(parent, size, weight, color);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton *iconButton(QWidget *parent, const QString &objectName, const QString &icon, const QColor &color,
                        const QString &tooltip)
{
    QToolButton *button = CallScreenLook::roundIconButton(parent, objectName, tooltip);
    button->setIcon(Icons::icon(icon, color, 24));
    return button;
}

QScrollArea *scrollArea(QWidget *parent, const QString &objectName)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(objectName);
    area->setFrameShape(QFrame::NoFrame);
    // The area leaves its content's size alone; for the strip, placeSpotlight() sets it.
    area->setWidgetResizable(false);
    // Viewport and content stay transparent so the black from paintEvent() shows between the
    // tiles.
    area->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace GroupScreenLook

GroupCallScreen::GroupCallScreen(std::shared_ptr<GroupCall> call, ChatsStore *store, QWidget *parent)
    : QWidget(parent), m_call(std::move(call)), m_store(store)
{
    setObjectName(QStringLiteral("group-call-screen"));
    setAccessibleName(m_call->peerName());
    // The widgets must exist before the call is followed, since rebuild() uses them without
    // checking.
    build();
    m_call->attachScreen();
    m_changed = connect(m_call.get(), &ActiveCall::changed, this, &GroupCallScreen::onCallChanged);
    m_tick.setInterval(1000);
    // A tick renews the status text alone, which is enough for the running duration; rebuild()
    // starts and stops the timer with the phase.
    connect(&m_tick, &QTimer::timeout, this,
            [this] { m_status->setText(CallStatusText::label(*m_call, QDateTime::currentDateTime())); });
    rebuild();
}

GroupCallScreen::~GroupCallScreen()
{
    // Cut first, so that a change signalled while detaching can't start a rebuild in a screen
    // being destroyed. The detach balances the attachScreen() of the constructor.
    disconnect(m_changed);
    m_call->detachScreen();
}

// ---- building -------------------------------------------------------------------------------

void GroupCallScreen::build()
{
    m_topRow = buildTopRow();
    m_banner = new ScreenShareBanner(this);
    connect(m_banner, &ScreenShareBanner::stopRequested, this, [this] { m_call->stopScreenShare(); });
    m_gridScroll = GroupScreenLook::scrollArea(this, QStringLiteral("participant-scroll"));
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() hands the grid to the scroll area, which then owns
    // it; the strip's row below works the same way.
    m_grid = new ParticipantGrid();
    m_gridScroll->setWidget(m_grid);
    m_spotlight = new QWidget(this);
    m_spotlight->setObjectName(QStringLiteral("spotlight"));
    m_strip = GroupScreenLook::scrollArea(m_spotlight, QStringLiteral("spotlight-strip"));
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripRow = new QWidget();
    m_strip->setWidget(m_stripRow);
    // Until the room's first snapshot: a turning ring, centred in the grid's place.
    m_spinner = new ViewerSpinner(36, Qt::white, this);
    m_spinner->setObjectName(QStringLiteral("group-joining"));
    m_spinner->setAccessibleName(QStringLiteral("Joining the call"));
    m_waiting = GroupScreenLook::text(this, 15, QFont::Normal, GroupScreenLook::kDimWhite);
    m_waiting->setObjectName(QStringLiteral("group-waiting"));
    m_waiting->setText(QStringLiteral("Waiting for others to join…"));
    m_waiting->setAlignment(Qt::AlignCenter);
    m_compactIcon = new QLabel(this);
    m_compactIcon->setObjectName(QStringLiteral("group-compact-icon"));
    m_compactIcon->setPixmap(Icons::pixmap(QStringLiteral("group"), 48, Qt::white, devicePixelRatioF()));
    m_compactIcon->setAlignment(Qt::AlignCenter);
    m_controls = new GroupCallControls(this);
    connect(m_controls, &GroupCallControls::microphoneClicked, this, [this] { m_call->toggleMute(); });
    connect(m_controls, &GroupCallControls::cameraClicked, this, [this] { m_call->toggleCamera(); });
    connect(m_controls, &GroupCallControls::switchCameraClicked, this, &GroupCallScreen::switchCamera);
    connect(m_controls, &GroupCallControls::shareClicked, this,
            [this] { ScreenPicker::toggleShare(this, m_call); });
    connect(m_controls, &GroupCallControls::leaveClicked, this, [this] { m_call->hangUp(); });
    m_endView = buildEndView();
}

QWidget *GroupCallScreen::buildTopRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("group-top-row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *minimise =
        GroupScreenLook::iconButton(row, QStringLiteral("call-minimise"), QStringLiteral("expand-more"),
                                    Qt::white, QStringLiteral("Minimise"));
    connect(minimise, &QToolButton::clicked, this, &GroupCallScreen::leavePage);
    layout->addWidget(minimise);
    auto *lines = new QVBoxLayout();
    lines->setSpacing(0);
    // A long name is cut with an ellipsis to the width the buttons leave.
    m_title = new ElidedLabel(QString(), Qt::ElideRight, row);
    m_title->setObjectName(QStringLiteral("group-title"));
    m_title->setFont(AppTheme::font(18, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // With its width hint ignored, the title can shrink below its text; otherwise a long name
    // would set the least width of the whole row.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_title);
    m_status = GroupScreenLook::text(row, 13, QFont::Normal, GroupScreenLook::kDimWhite);
    m_status->setObjectName(QStringLiteral("group-status"));
    lines->addWidget(m_status);
    // The stretch gives the two lines all spare width and so keeps the button for ending the call
    // at the right edge.
    layout->addLayout(lines, 1);
    m_endForAll = GroupScreenLook::iconButton(row, QStringLiteral("end-for-all"), QStringLiteral("call-end"),
                                              colors().danger, QStringLiteral("End for everyone"));
    connect(m_endForAll, &QToolButton::clicked, this, &GroupCallScreen::endForAll);
    layout->addWidget(m_endForAll);
    return row;
}

QWidget *GroupCallScreen::buildEndView()
{
    m_endParts = CallScreenLook::endView(this);
    // The reason is the app's own text, never a participant's.
    m_endParts.text->setTextFormat(Qt::PlainText);
    connect(m_endParts.close, &QPushButton::clicked, this, &GroupCallScreen::leavePage);
    return m_endParts.view;
}

// ---- following the call ------------------------------------------------------------------

void GroupCallScreen::onCallChanged()
{
    // m_popped lets a closed call remove the page once; a further change signal then only
    // rebuilds, should the page still exist.
    if (m_call->closed() && !m_popped) {
        m_popped = true;
        leavePage();
        return;
    }
    rebuild();
}

// The answer is no until the call's record, its chat id and the chat itself are all known.
// rebuild() asks anew each time, so the button appears once the right can be confirmed.
bool GroupCallScreen::canEndForAll() const
{
    const std::optional<Call> &record = m_call->call();
    if (!record || record->chatId.isEmpty() || !m_store)
        return false;
    const std::optional<Chat> chat = m_store->chatById(record->chatId);
    return chat && chat->hasRight(QStringLiteral("manage_calls"));
}

QString GroupCallScreen::endText() const
{
    return CallScreenLook::endText(*m_call);
}

// "Member" stands for someone whose user data isn't there, "Unnamed account" for a known user with
// neither a display name nor a username. An empty name counts as none.
QString GroupCallScreen::nameOf(const GroupParticipant &participant) const
{
    if (participant.isLocal)
        return QStringLiteral("You");
    const std::optional<PublicUser> user = m_call->userOf(participant.identity);
    if (!user)
        return QStringLiteral("Member");
    if (user->displayName && !user->displayName->isEmpty())
        return *user->displayName;
    if (user->username && !user->username->isEmpty())
        return *user->username;
    return QStringLiteral("Unnamed account");
}

// Reuses the tile of each participant already known, makes one for each newcomer and deletes those
// of people no longer listed. An empty list therefore removes every tile.
void GroupCallScreen::syncTiles(const QList<GroupParticipant> &participants)
{
    QSet<QString> present;
    for (const GroupParticipant &participant : participants) {
        present.insert(participant.identity);
        ParticipantTile *tile = m_tiles.value(participant.identity);
        if (!tile) {
            tile = new ParticipantTile(m_grid);
            connect(tile, &ParticipantTile::tapped, this, &GroupCallScreen::tapTile);
            m_tiles.insert(participant.identity, tile);
        }
        AvatarSpec look;
        look.name = nameOf(participant);
        look.id = participant.identity;
        if (!participant.isLocal) {
            if (const std::optional<PublicUser> user = m_call->userOf(participant.identity)) {
                look.photoUrl = user->avatarUrl;
                look.nameColor = user->nameColor;
            }
        }
        // Done for old tiles as well as new ones, so a changed name, photo or speaking state
        // reaches a tile already on screen.
        tile->setParticipant(participant, look.name, look, participant.isLocal);
    }
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        // erase() returns the next entry, so the loop steps forward by itself only past tiles it
        // keeps.
        it = m_tiles.erase(it);
    }
}

void GroupCallScreen::rebuild()
{
    const bool finished = m_call->finished();
    m_view = finished ? View::End : CallLayout::compact(size()) ? View::Compact : View::Full;
    // A finished call counts as having no participants, so syncTiles() clears the tiles before the
    // end view appears.
    m_participants = finished ? QList<GroupParticipant>() : m_call->participants();
    syncTiles(m_participants);
    // m_spotlightId is the person's choice, m_spotlit what can be honoured now. If the chosen
    // participant leaves, the grid returns but the choice stays, so the spotlight comes back when
    // the same identity rejoins and at least two are present.
    m_spotlit.reset();
    if (m_participants.size() >= 2 && m_spotlightId) {
        for (const GroupParticipant &participant : std::as_const(m_participants)) {
            if (participant.identity == *m_spotlightId) {
                m_spotlit = participant.identity;
                break;
            }
        }
    }
    m_compactIdentity.reset();
    if (m_view == View::Compact) {
        // The compact view has room for one tile: the first speaker in list order, who may be the
        // local person, or else the first other participant. With neither, m_compactIdentity stays
        // empty and place() shows the group icon.
        for (const GroupParticipant &participant : std::as_const(m_participants)) {
            if (participant.speaking) {
                m_compactIdentity = participant.identity;
                break;
            }
        }
        for (const GroupParticipant &participant : std::as_const(m_participants)) {
            if (!m_compactIdentity && !participant.isLocal)
                m_compactIdentity = participant.identity;
        }
    }
    if (m_view == View::End)
        CallScreenLook::showEnd(m_endParts, *m_call);
    m_title->setFullText(m_call->peerName());
    m_status->setText(CallStatusText::label(*m_call, QDateTime::currentDateTime()));
    m_endForAll->setVisible(canEndForAll());
    // Must come before place(), which asks the controls for a height that depends on the buttons
    // shown here.
    m_controls->refresh(*m_call);
    // Starting a running timer begins its second afresh, so frequent changes would hold the
    // duration back without the isActive() check.
    if (m_call->phase() == CallPhase::Connected && !m_tick.isActive())
        m_tick.start();
    else if (m_call->phase() != CallPhase::Connected)
        m_tick.stop();
    place();
}

// ---- placing ----------------------------------------------------------------------------------

void GroupCallScreen::place()
{
    // Visibility is settled first, because the geometry below leaves room for the banner and the
    // waiting line only when they are shown. The top row and banner then take space from the top,
    // the controls and waiting line from the bottom, and the tiles get what remains.
    const bool full = m_view == View::Full;
    const bool compact = m_view == View::Compact;
    m_endView->setVisible(m_view == View::End);
    m_endView->setGeometry(rect());
    m_topRow->setVisible(full);
    m_banner->setVisible(full && m_call->screenSharing());
    m_controls->setVisible(full);
    // One participant brings the waiting line below their tile; none at all means the spinner
    // instead.
    m_waiting->setVisible(full && m_participants.size() == 1);
    m_spinner->setVisible(full && m_participants.isEmpty());
    m_compactIcon->setVisible(compact && !m_compactIdentity);
    m_compactIcon->setGeometry(rect());
    const bool grid = full && !m_participants.isEmpty() && !m_spotlit;
    m_gridScroll->setVisible(grid);
    m_spotlight->setVisible(full && m_spotlit.has_value());
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        // Hiding every tile first keeps one from the previous layout from lingering; the compact
        // and spotlight layouts show again just those they place.
        it.value()->setVisible(false);
        // Only the spotlit picture zooms; leaving the spotlight, or the
        // spotlight moving on, puts a picture back as placed.
        it.value()->setZoomable(full && m_spotlit == it.key());
    }
    if (m_view == View::End)
        return;
    if (compact) {
        if (ParticipantTile *tile = m_compactIdentity ? m_tiles.value(*m_compactIdentity) : nullptr) {
            // Qt hides a widget when its parent changes, so show() has to follow. Raising it puts
            // the tile above the screen's other children.
            tile->setParent(this);
            tile->setGeometry(rect());
            tile->show();
            tile->raise();
        }
        return;
    }
    using namespace GroupScreenLook;
    int top = 0;
    const int topHeight = m_topRow->sizeHint().height();
    m_topRow->setGeometry(0, 0, width(), topHeight);
    top += topHeight;
    // isVisibleTo() answers as if the screen itself were shown. The first layout runs in the
    // constructor, where isVisible() would be false and no room would be left for the banner.
    if (m_banner->isVisibleTo(this)) {
        // At 400 wide the banner gets 376, the full width less margins; at 800 it stops at 420 and
        // starts at x = 190.
        const int bannerWidth = std::min(width() - 2 * kMargin, 420);
        const int bannerHeight = m_banner->sizeHint().height();
        m_banner->setGeometry((width() - bannerWidth) / 2, top, bannerWidth, bannerHeight);
        top += bannerHeight + 8;
    }
    const int controlsHeight = m_controls->heightFor(width() - 2 * kMargin);
    // With a height of 600 and one row of buttons, the controls start at 532 and the content above
    // them may reach down to 520.
    int bottom = height() - 16 - controlsHeight;
    m_controls->setGeometry(kMargin, bottom, width() - 2 * kMargin, controlsHeight);
    bottom -= 12;
    if (m_waiting->isVisibleTo(this)) {
        const int lineHeight = m_waiting->sizeHint().height();
        m_waiting->setGeometry(0, bottom - lineHeight, width(), lineHeight);
        bottom -= lineHeight + 8;
    }
    // In a very low window the bottom can end up above the top, so the height is held at 0.
    const QRect area(kMargin, top, width() - 2 * kMargin, std::max(0, bottom - top));
    m_spinner->move(area.center() - m_spinner->rect().center());
    if (grid) {
        m_gridScroll->setGeometry(area);
        QList<ParticipantTile *> tiles;
        for (const GroupParticipant &participant : std::as_const(m_participants))
            tiles.append(m_tiles.value(participant.identity));
        // The first measurement uses the full width just to learn whether the grid will scroll. If
        // so, the bar's width is taken off before the tiles are set, so they fit beside it.
        const bool scrolls = ParticipantGrid::metrics(int(tiles.size()), area.width(), area.height()).scrolls;
        const int scrollBar = scrolls ? m_gridScroll->verticalScrollBar()->sizeHint().width() : 0;
        m_grid->setTiles(tiles, QSize(area.width() - scrollBar, area.height()));
    } else if (m_spotlit) {
        placeSpotlight(area);
    }
    m_topRow->raise();
    m_banner->raise();
}

// Needs m_spotlit to be set. rebuild() takes it from the current participants after syncTiles()
// has run, so each identity looked up here has a tile.
void GroupCallScreen::placeSpotlight(const QRect &area)
{
    using namespace GroupScreenLook;
    m_spotlight->setGeometry(area);
    // An area 500 high leaves 380 for the main tile, after the strip's 112 and a gap of 8.
    const int mainHeight = std::max(0, area.height() - kStripHeight - 8);
    if (ParticipantTile *main = m_tiles.value(*m_spotlit)) {
        main->setParent(m_spotlight);
        main->setGeometry(0, 0, area.width(), mainHeight);
        main->show();
    }
    m_strip->setGeometry(0, area.height() - kStripHeight, area.width(), kStripHeight);
    // Strip tiles are three wide to four high, so 84 by 112, and with the gap each starts 90 after
    // the one before.
    const int stripTile = kStripHeight * 3 / 4;
    int x = 0;
    for (const GroupParticipant &participant : std::as_const(m_participants)) {
        if (participant.identity == *m_spotlit)
            continue;
        ParticipantTile *tile = m_tiles.value(participant.identity);
        tile->setParent(m_stripRow);
        tile->setGeometry(x, 0, stripTile, kStripHeight);
        tile->show();
        x += stripTile + 6;
    }
    // Takes off the gap after the last tile: three tiles end with x at 270 and give a row 264
    // wide. A row wider than the strip scrolls sideways.
    m_stripRow->setFixedSize(std::max(0, x - 6), kStripHeight);
}

void GroupCallScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // place() alone wouldn't do, since a new size can switch between compact and full view, and
    // the compact tile is chosen in rebuild().
    rebuild();
}

void GroupCallScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

// ---- actions ----------------------------------------------------------------------------------

void GroupCallScreen::tapTile(const QString &identity)
{
    // Tapping the spotlit tile goes back to the grid; tapping another moves the spotlight there. A
    // lone participant's tap is remembered too, but shows no effect until someone else joins.
    if (m_spotlightId == identity)
        m_spotlightId.reset();
    else
        m_spotlightId = identity;
    rebuild();
}

void GroupCallScreen::endForAll()
{
    // The lambda captures nothing and takes what it needs as parameters, which live on in the
    // coroutine after this method returns. The QPointer turns null if the screen goes away during
    // a wait, while the shared pointer keeps the call alive.
    auto run = [](QPointer<GroupCallScreen> screen, std::shared_ptr<GroupCall> call) -> QCoro::Task<> {
        const bool yes =
            co_await confirmDialog(screen, QStringLiteral("End the voice chat for everyone?"), {},
                                   QStringLiteral("End"), true, QStringLiteral("group-end-for-all"));
        // A screen that was destroyed or hidden while the question stood open counts as a no.
        if (!yes || !screen || !screen->isVisible())
            co_return;
        const std::optional<QString> refused = co_await call->endForEveryone();
        // The screen is checked again because it may have gone during the second wait; the request
        // to the call runs to its end either way.
        if (refused && screen)
            showSnackBar(screen, *refused);
    };
    runDetached(run(QPointer<GroupCallScreen>(this), m_call), QStringLiteral("group call"),
                QStringLiteral("end for everyone"));
}

void GroupCallScreen::switchCamera()
{
    // Built like the coroutine in endForAll(): the switch completes even if the screen closes
    // meanwhile, and only the failure message is dropped.
    auto run = [](QPointer<GroupCallScreen> screen, std::shared_ptr<GroupCall> call) -> QCoro::Task<> {
        const bool switched = co_await call->switchCamera();
        if (!switched && screen)
            showSnackBar(screen, QStringLiteral("Couldn't switch camera."), 4000);
    };
    runDetached(run(QPointer<GroupCallScreen>(this), m_call), QStringLiteral("group call"),
                QStringLiteral("camera switch"));
}

// Takes the page away without hanging up, so Minimise, the end view's close button and a closed
// call can all use it. Outside a Navigator the screen closes itself as a plain widget.
void GroupCallScreen::leavePage()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        close();
        return;
    }
    navigator->remove(this);
}
