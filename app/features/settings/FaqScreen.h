#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

class FaqModel;
class QListView;
class StateStack;

// The questions of the help document the server publishes, each opening to
// its answer, with a way into the support chat for anything not answered.
class FaqScreen : public HomePage {
    Q_OBJECT
public:
    explicit FaqScreen(QWidget *parent = nullptr);

    QCoro::Task<> load();
    FaqModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    bool loaded() const { return m_loaded; }
    const QString &error() const { return m_error; }

    // Puts the support chat in this screen's place: back from it leads to
    // the page below the FAQ.
    void askQuestion();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activate(const QModelIndex &index);
    void showState();
    void syncAnswers();

    StateStack *m_stack = nullptr;
    QListView *m_list = nullptr;
    FaqModel *m_model = nullptr;
    bool m_loaded = false;
    bool m_loading = false;
    QString m_error;
};
