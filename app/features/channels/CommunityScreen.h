#pragma once

#include "features/home/HomePage.h"
#include "records/CommunityPage.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChannelRowDelegate;
class ChatListView;
class CommunityChatsModel;
class QLabel;
class QToolButton;
class QVBoxLayout;
class StateStack;

// The page of one community: what it is about, its chats to join or open,
// and for its owner taking chats out, renaming and deleting it. The refresh
// button (and F5) loads it again.
class CommunityScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Page };

    explicit CommunityScreen(QString communityId, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    const std::optional<CommunityPage> &page() const { return m_page; }
    const std::optional<QString> &error() const { return m_error; }
    CommunityChatsModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }

    // "1 chat", "3 chats".
    static QString chatCountTitle(qint64 count);
    // The line under the chats about the private ones; none for 0.
    static std::optional<QString> privateFooter(qint64 count);

    QCoro::Task<> load();
    // Opens the chat of that row, or joins it first.
    QCoro::Task<> open(int row);
    QCoro::Task<> takeOut(int row);
    QCoro::Task<> rename();
    QCoro::Task<> remove();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showState();
    void fillPage();
    void say(const std::exception_ptr &error, const QString &what);

    QString m_communityId;
    std::optional<CommunityPage> m_page;
    std::optional<QString> m_error;
    Body m_body = Body::Loading;
    CommunityChatsModel *m_model = nullptr;
    ChannelRowDelegate *m_delegate = nullptr;
    StateStack *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_about = nullptr;
    QWidget *m_aboutSection = nullptr;
    QLabel *m_countTitle = nullptr;
    ChatListView *m_view = nullptr;
    QLabel *m_footer = nullptr;
    QLabel *m_empty = nullptr;
    QToolButton *m_menu = nullptr;
};
