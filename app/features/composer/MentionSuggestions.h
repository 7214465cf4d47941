#pragma once

#include "records/GroupMember.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>

class EntityTextController;
class ProgressIndicator;
class QTimer;
class QVBoxLayout;

// The "@" and the word up to the caret, and where the "@" stands.
struct MentionQuery {
    QString text;
    int start = 0;
    bool operator==(const MentionQuery &) const = default;
};

// The mention query that ends at a collapsed caret, or none: an "@" at the
// start or after white space, then up to 32 ASCII word characters.
std::optional<MentionQuery> mentionQueryAt(const QString &text, int anchor, int caret);

// The card above a group chat's composer that lists members matching the
// "@" word at the caret; choosing one writes the mention into the draft.
class MentionSuggestions : public QFrame {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<QList<GroupMember>>(QString)>;
    MentionSuggestions(EntityTextController *controller, Search search, std::optional<QString> ownUserId,
                       QWidget *parent = nullptr);

    const std::optional<MentionQuery> &query() const { return m_query; }
    // Writes the mention of the user in place of the query.
    void choose(const PublicUser &user);

private:
    void follow();
    void restyle();
    void runSearch(QString text);
    QCoro::Task<> search(QString text);
    void rebuild();

    QPointer<EntityTextController> m_controller;
    Search m_search;
    std::optional<QString> m_ownUserId;
    std::optional<MentionQuery> m_query;
    std::optional<QList<PublicUser>> m_results;
    std::optional<QString> m_error;
    QString m_lastSearch;
    QTimer *m_debounce = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// The button over the thread that walks through the unread mentions of the
// signed-in user, loading their list when it has used up the last one.
class MentionJumpButton : public QWidget {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<QList<std::pair<QString, qint64>>>()>;
    MentionJumpButton(Load load, QWidget *parent = nullptr);
    void setCount(qint64 count);
    // The badge text: the count, or "99+".
    static QString badgeText(qint64 count);
    QSize sizeHint() const override;

signals:
    void jump(const QString &messageId, qint64 sequence);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> press();
    void setLoading(bool loading);

    Load m_load;
    // In place of the icon while the list loads; it turns only while shown.
    ProgressIndicator *m_spinner;
    qint64 m_count = 0;
    QList<std::pair<QString, qint64>> m_queue;
    bool m_loading = false;
};
