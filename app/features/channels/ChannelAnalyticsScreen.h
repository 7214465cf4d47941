#pragma once

#include "features/groups/AdminScreen.h"
#include "records/ChannelAnalytics.h"

#include <QCoro/QCoroTask>

#include <optional>

// "Analytics" of one channel: its subscribers and who joined this week,
// posts, views and the best posts, as the server counts them; loaded when
// the screen opens and on retry.
class ChannelAnalyticsScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit ChannelAnalyticsScreen(QString chatId, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<ChannelAnalytics> &figures() const { return m_figures; }
    QCoro::Task<> load();

    // "+3 this week", or "none joined this week".
    static QString joinedNote(qint64 joined);
    // "1 view · 2 comments".
    static QString postLine(const TopPost &post);

protected:
    void build(QVBoxLayout *column) override;

private:
    QString m_chatId;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<ChannelAnalytics> m_figures;
};
