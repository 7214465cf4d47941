#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListView;
class QAbstractItemDelegate;
class QAbstractItemModel;
class StateStack;

// A screen that loads one list from the server when it opens: the loading
// view, the list, its empty text, or the error with a retry. The screen
// behind it says what to fetch and how rows look.
class LoadedListScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    struct Texts {
        QString loading;
        QString empty;
        // Said when a failure carries no message of the server's.
        QString failed;
        // The log area of a failed load.
        QString area;
        // The empty state's key; the screen's name + "-empty" when none.
        QString emptyKey = {};
    };

    Body body() const { return m_body; }
    ChatListView *view() const { return m_view; }

    QCoro::Task<> load();

protected:
    // `listName` keys the list for tests and names it for screen readers.
    LoadedListScreen(const QString &title, const QString &listName, const QString &accessibleName,
                     Texts texts, QWidget *parent = nullptr);
    // The list's rows and painter; the first load starts once the event loop runs.
    void setList(QAbstractItemModel *model, QAbstractItemDelegate *delegate);
    // Fetches the rows and puts them into the model (awaiting through
    // whileAlive); raises when the fetch failed.
    virtual QCoro::Task<> fetch() = 0;
    // Whether the model holds no row after a fetch.
    virtual bool empty() const = 0;
    // A Refresh button and F5 load the list again.
    void offerRefresh();

private:
    void show(Body body);

    Texts m_texts;
    std::optional<QString> m_error;
    Body m_body = Body::Loading;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
};
