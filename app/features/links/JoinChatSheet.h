#pragma once

#include "records/ChatPreview.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

// The sheet that previews a group or channel and joins it: by invite code,
// as a public group, or by subscribing to a channel. Joining opens the chat
// from the place the sheet was opened from; a join that waits for an admin
// says so in a snack bar.
class JoinChatSheet : public QDialog {
    Q_OBJECT
public:
    JoinChatSheet(QWidget *context, std::optional<QString> inviteCode, std::optional<ChatPreview> preview);

    // Shows the sheet (one of the two given) and returns at once.
    static JoinChatSheet *show(QWidget *context, std::optional<QString> inviteCode,
                               std::optional<ChatPreview> preview);
    static QString joinButtonLabel(const ChatPreview &preview);
    // The join error for an API error code ("banned_from_group", …).
    static QString joinErrorFor(const QString &code, const QString &message);

    QCoro::Task<> load();
    QCoro::Task<> join();
    const std::optional<ChatPreview> &preview() const { return m_preview; }

private:
    void showState();

    QPointer<QWidget> m_context;
    std::optional<QString> m_inviteCode;
    std::optional<ChatPreview> m_preview;
    std::optional<QString> m_loadError;
    std::optional<QString> m_joinError;
    bool m_joining = false;
    QWidget *m_content = nullptr;
};
