#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <optional>

class GroupAdmin;
class QListView;
class QPushButton;
class RecentActionsModel;
class StateStack;

// What members and staff of a group or channel did in the last 48 hours:
// filter chips, one row per entry, and older pages on request. Loads are
// numbered: an answer for an earlier chip, or an older page that lands after
// a chip was chosen, is dropped. It only reads and listens to nothing.
class RecentActionsScreen : public HomePage {
    Q_OBJECT
public:
    explicit RecentActionsScreen(QString chatId, QWidget *parent = nullptr);

    // The chip labels in order: "All", then the five groups.
    static QStringList chipLabels();

    RecentActionsModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // The chosen group, none for all.
    const std::optional<QString> &filter() const { return m_filter; }
    const std::optional<QString> &error() const { return m_error; }

    // Chooses a chip (also the one chosen) and loads from the start.
    void choose(const QString &label);
    // The first page (more: false) or the next older one.
    QCoro::Task<> load(bool more = false);

private:
    void showBody();
    void refreshChips();
    std::optional<QStringList> kinds() const;
    QPointer<GroupAdmin> admin() const;

    QString m_chatId;
    std::optional<QString> m_filter;
    std::optional<QString> m_error;
    int m_generation = 0;
    RecentActionsModel *m_model = nullptr;
    QListView *m_list = nullptr;
    StateStack *m_stack = nullptr;
    QList<QPushButton *> m_chips;
};
