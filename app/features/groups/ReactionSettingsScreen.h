#pragma once

#include "features/groups/AdminScreen.h"
#include "records/Chat.h"
#include "records/ReactionSettings.h"

#include <QCoro/QCoroTask>

#include <optional>

class SettingsSection;

// Which reactions a group or channel allows: all, some from a palette of 24,
// or none, and how many different ones a message may carry. Nothing is sent
// before the check; a save closes the screen and hands back the policy the
// server keeps.
class ReactionSettingsScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit ReactionSettingsScreen(Chat chat, QWidget *parent = nullptr);

    // The 24 emoji of the palette in their order.
    static const QStringList &palette();

    const QString &mode() const { return m_mode; }
    const QStringList &allowed() const { return m_allowed; }
    int maximum() const { return m_maximum; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    // What a save sends as "allowed": the palette's chosen emoji in palette
    // order, then the chosen ones the palette lacks, in their order.
    QStringList allowedToSend() const;

    void setMode(const QString &mode);
    void toggle(const QString &emoji);
    void setMaximum(int maximum);
    QCoro::Task<> save();

signals:
    void saved(const ReactionSettings &settings);

protected:
    void build(QVBoxLayout *column) override;

private:
    void refreshBar();
    QString footerText() const;

    QString m_chatId;
    QString m_mode = QStringLiteral("all");
    QStringList m_allowed;
    int m_maximum = 11;
    bool m_saving = false;
    std::optional<QString> m_error;
    QWidget *m_check = nullptr;
    QPointer<SettingsSection> m_sliderSection;
};
