#pragma once

#include "features/home/LoadedListScreen.h"

class CallLogModel;

// "Recent calls": the first page of the user's calls in the server's order;
// a row opens the chat the call took place in.
class CallLogScreen : public LoadedListScreen {
    Q_OBJECT
public:
    explicit CallLogScreen(QWidget *parent = nullptr);

    CallLogModel *model() const { return m_model; }

protected:
    QCoro::Task<> fetch() override;
    bool empty() const override;

private:
    CallLogModel *m_model = nullptr;
};
