#pragma once

#include "records/Chat.h"
#include "records/PublicUser.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

// The chat header: the title with its status line, and the entries of the
// overflow menu "More".
namespace ChatHeader {

struct Status {
    bool active = false; // drawn in the accent colour
    QString text;
};

// What the user's side knows of the peer's presence ("user.presence").
struct Presence {
    std::optional<QDateTime> lastSeenAt;
    bool online = false;
};

std::optional<Status> chatHeaderStatus(const Chat &chat, const std::optional<PublicUser> &peer,
                                       const std::optional<Presence> &presence, bool typing);

struct MenuEntry {
    QString key;
    QString label;
    QString icon;
    bool danger = false;
};

struct MenuInputs {
    bool muted = false;
    bool peerBlocked = false;
    bool translateOffered = true;
    bool anyTranslated = false;
};
QList<MenuEntry> overflowEntries(const Chat &chat, const MenuInputs &inputs);

} // namespace ChatHeader

// The title of the chat on one line with the official and muted marks after
// it, and the status line under it; a click runs the tap action.
class ChatTitleWithStatus : public QWidget {
    Q_OBJECT
public:
    explicit ChatTitleWithStatus(QWidget *parent = nullptr);
    void set(const QString &title, const std::optional<ChatHeader::Status> &status, bool muted, bool official,
             bool tappable);
    // The element key of the status line ("chat-status" unless changed).
    void setStatusKey(const QString &key);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QLabel *m_title = nullptr;
    QLabel *m_official = nullptr;
    QLabel *m_muted = nullptr;
    QLabel *m_status = nullptr;
    bool m_tappable = false;
    QString m_fullTitle;
    QString m_fullStatus;
};
