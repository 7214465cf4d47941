#pragma once

#include "features/calls/CallScreenLook.h"
#include "services/calls/GroupParticipant.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class ChatsStore;
class GroupCall;
class GroupCallControls;
class ViewerSpinner;
class ParticipantGrid;
class ParticipantTile;
class ElidedLabel;
class QLabel;
class QScrollArea;
class QToolButton;
class ScreenShareBanner;

// The full-window page of a group call: the participants in a grid, or one
// of them in the spotlight over a strip of the others, the title and status,
// the controls, "End for everyone" for members who may manage calls, and why
// the call ended once it has. Under 240 pixels on the shorter side it shows
// only the speaker's tile. The spotlit picture can be zoomed up to four times
// and panned (the tile does it). It never changes the call by itself, and takes
// itself off the page stack once when the call closes.
class GroupCallScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Full, Compact, End };

    GroupCallScreen(std::shared_ptr<GroupCall> call, ChatsStore *store, QWidget *parent = nullptr);
    ~GroupCallScreen() override;

    View view() const { return m_view; }
    const std::shared_ptr<GroupCall> &call() const { return m_call; }
    const std::optional<QString> &spotlightId() const { return m_spotlightId; }
    // The participant shown in the spotlight now, if any.
    std::optional<QString> spotlit() const { return m_spotlit; }
    // The identity of the tile shown alone in the compact layout.
    std::optional<QString> compactIdentity() const { return m_compactIdentity; }
    ParticipantTile *tile(const QString &identity) const { return m_tiles.value(identity); }
    ParticipantGrid *grid() const { return m_grid; }
    GroupCallControls *controls() const { return m_controls; }
    bool canEndForAll() const;
    QString endText() const;

    // A tap on a participant's tile.
    void tapTile(const QString &identity);
    // Asks, then ends the call for everyone.
    void endForAll();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    QWidget *buildTopRow();
    QWidget *buildEndView();
    void onCallChanged();
    void rebuild();
    void syncTiles(const QList<GroupParticipant> &participants);
    QString nameOf(const GroupParticipant &participant) const;
    void place();
    void placeSpotlight(const QRect &area);
    void switchCamera();
    void leavePage();

    std::shared_ptr<GroupCall> m_call;
    QPointer<ChatsStore> m_store;
    QMetaObject::Connection m_changed;
    View m_view = View::Full;
    bool m_popped = false;
    std::optional<QString> m_spotlightId;
    std::optional<QString> m_spotlit;
    std::optional<QString> m_compactIdentity;
    QList<GroupParticipant> m_participants;
    QHash<QString, ParticipantTile *> m_tiles;

    QWidget *m_topRow = nullptr;
    ElidedLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_endForAll = nullptr;
    ScreenShareBanner *m_banner = nullptr;
    QScrollArea *m_gridScroll = nullptr;
    ParticipantGrid *m_grid = nullptr;
    QWidget *m_spotlight = nullptr;
    QScrollArea *m_strip = nullptr;
    QWidget *m_stripRow = nullptr;
    ViewerSpinner *m_spinner = nullptr;
    QLabel *m_waiting = nullptr;
    QLabel *m_compactIcon = nullptr;
    GroupCallControls *m_controls = nullptr;
    QWidget *m_endView = nullptr;
    CallScreenLook::EndView m_endParts;
    QTimer m_tick;
};
