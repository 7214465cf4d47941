#pragma once

#include "features/groups/ChatInfoPage.h"
#include "records/SimilarChannel.h"
#include "records/Story.h"

#include <QCoro/QCoroTask>

class ProfileTabs;
class QVBoxLayout;

// The info and management page of one channel: its head, quick actions, the
// "Subscribers" tab with the subscribers, public link, management rows,
// settings and switches, invite links, similar channels, and unsubscribing,
// transferring and deleting; edit mode changes name, description, welcome
// message and photo. It listens to nothing: only its own loads and actions
// change what it shows.
class ChannelDetailScreen : public ChatInfoPage {
    Q_OBJECT
public:
    explicit ChannelDetailScreen(QString chatId, QWidget *parent = nullptr);

    const QList<SimilarChannel> &similar() const { return m_similar; }
    const std::optional<QList<Story>> &archive() const { return m_archive; }

    QCoro::Task<> load() override;
    QCoro::Task<> loadStories();
    QCoro::Task<> showArchive();
    QCoro::Task<> joinSimilar(SimilarChannel channel);
    // The four switches: "direct_messages", "sign_messages", "comments_enabled", "protected_content".
    QCoro::Task<> setSwitch(QString key, bool on);

protected:
    void buildView(QVBoxLayout *column) override;
    void buildEdit(QVBoxLayout *column) override;
    bool canEdit() const override;
    qint64 memberCount() const override;

private:
    bool has(const QString &right) const;
    QWidget *buildSubscribersTab();
    QWidget *buildManagement();
    QWidget *buildSettings();
    QWidget *buildSimilar();

    ProfileTabs *m_tabs = nullptr;
    QWidget *m_subscribersTab = nullptr;
    QList<SimilarChannel> m_similar;
    std::optional<QList<Story>> m_archive;
    std::optional<QString> m_joiningId;
};
