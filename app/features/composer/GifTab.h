#pragma once

#include "records/Gif.h"
#include "services/stickers/StickersStore.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class GifResultsModel;
class QLineEdit;
class QListView;
class QTimer;
class StateStack;

// The GIF tab of the composer panel: a search field (trending GIFs while it
// is blank) over a grid of three square columns that pages on as it nears
// its end. A tap on a GIF reports gifChosen; the pick-file button reports
// pickFileRequested. A newer search makes every older answer stale.
class GifTab : public QWidget {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<GifPage>(QString query, std::optional<QString> cursor)>;
    static constexpr int kDebounceMs = 400;
    static constexpr int kPageAhead = 300;

    GifTab(Search search, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QListView *grid() const { return m_grid; }
    GifResultsModel *results() const { return m_model; }
    bool loading() const { return m_loading; }
    bool notSetUp() const { return m_notSetUp; }
    const std::optional<QString> &errorText() const { return m_error; }
    // The text the body shows when there is nothing to list.
    QString emptyText() const;

    // A new search (reset) or the next page of the current one.
    QCoro::Task<> load(bool reset);

signals:
    void gifChosen(const Gif &gif);
    void pickFileRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showBody();
    void layoutGrid();
    void maybeLoadMore();
    QWidget *pickFileButton();

    Search m_search;
    QLineEdit *m_field;
    QTimer *m_debounce;
    StateStack *m_body;
    QListView *m_grid;
    GifResultsModel *m_model;
    std::optional<QString> m_next;
    bool m_loading = false;
    bool m_notSetUp = false;
    std::optional<QString> m_error;
    quint64 m_request = 0;
};
