#pragma once

#include "services/chats/AccountChanged.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <type_traits>
#include <utility>

class ApiService;
class ChatsStore;

// The common ground of a domain's service: the API client it reaches the
// server through, the chat store it reads and patches chats through, and the
// account its answers belong to. The service serves the active account only:
// an answer asked for before the store was reset (a switch or a sign-out)
// arrives as AccountChanged, never as data.
class DomainService : public QObject {
    Q_OBJECT
public:
    DomainService(ApiService *api, ChatsStore *store, QObject *parent = nullptr);

protected:
    // The API client; raises the unreachable error once it is gone.
    ApiService &server() const;
    // The chat store, or null without one.
    ChatsStore *store() const;
    // Awaits an answer asked for the active account; raises AccountChanged
    // when the account changed while it was on its way.
    template <typename T> QCoro::Task<T> forAccount(QCoro::Task<T> request);

private:
    bool isCurrent(quint64 turn) const { return turn == m_turn; }

    QPointer<ApiService> m_api;
    QPointer<ChatsStore> m_store;
    // Moves on with every reset of the store.
    quint64 m_turn = 0;
};

template <typename T> QCoro::Task<T> DomainService::forAccount(QCoro::Task<T> request)
{
    QPointer<DomainService> self(this);
    const quint64 turn = m_turn;
    if constexpr (std::is_void_v<T>) {
        co_await std::move(request);
        if (!self || !self->isCurrent(turn))
            throw AccountChanged();
    } else {
        T answer = co_await std::move(request);
        if (!self || !self->isCurrent(turn))
            throw AccountChanged();
        co_return answer;
    }
}
