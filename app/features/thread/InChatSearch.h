#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>
#include <optional>

class QTimer;

// A search of one chat's messages on the server: typing searches after a
// 400 ms pause, Enter at once; the hits come newest first and `older` and
// `newer` step through them. Only the newest request's answer counts.
class InChatSearch : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QList<Message>>(QString query)>;
    using Filter = std::function<bool(const Message &)>;
    InChatSearch(Fetch fetch, Filter filter, QObject *parent = nullptr);

    void search(const QString &text, bool immediately = false);
    void older();
    void newer();
    std::optional<Message> current() const;

    const QString &query() const { return m_query; }
    const QList<Message> &results() const { return m_results; }
    int index() const { return m_index; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

signals:
    void changed();

private:
    QCoro::Task<> run(QString query);

    Fetch m_fetch;
    Filter m_filter;
    QString m_query;
    QList<Message> m_results;
    int m_index = 0;
    bool m_busy = false;
    std::optional<QString> m_error;
    QTimer *m_debounce = nullptr;
    QString m_pendingQuery;
    int m_generation = 0;
};
