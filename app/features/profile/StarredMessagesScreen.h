#pragma once

#include "features/home/LoadedListScreen.h"

class MessageListModel;

// The messages the user starred in one chat, as the server has them when the
// screen opens; a row opens the chat at that message.
class StarredMessagesScreen : public LoadedListScreen {
    Q_OBJECT
public:
    explicit StarredMessagesScreen(QString chatId, QWidget *parent = nullptr);

    MessageListModel *model() const { return m_model; }
    void open(int row);

protected:
    QCoro::Task<> fetch() override;
    bool empty() const override;

private:
    QString m_chatId;
    MessageListModel *m_model = nullptr;
};
