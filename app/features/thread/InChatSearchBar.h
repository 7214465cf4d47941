#pragma once

#include <QtWidgets/QWidget>

class InChatSearch;
class QLabel;
class QLineEdit;
class QToolButton;

// The bar that replaces the header while the chat is searched: a back arrow
// that closes the search, the query field, the status (progress, "3 of 12",
// "No results", an error) and the arrows to older and newer hits.
class InChatSearchBar : public QWidget {
    Q_OBJECT
public:
    InChatSearchBar(InChatSearch *search, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }

signals:
    void closeRequested();

private:
    void refresh();

    InChatSearch *m_search = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_busy = nullptr; // a spinner while a search runs
    QToolButton *m_older = nullptr;
    QToolButton *m_newer = nullptr;
};
