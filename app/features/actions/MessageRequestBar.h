#pragma once

#include <QtWidgets/QWidget>

class QPushButton;

// In place of the composer while a chat is a message request: Accept,
// Delete (a direct chat) or Leave (a group), Report and, with a peer, Block.
// All buttons wait while an answer is on its way.
class MessageRequestBar : public QWidget {
    Q_OBJECT
public:
    MessageRequestBar(bool direct, bool hasPeer, QWidget *parent = nullptr);
    void setBusy(bool busy);

signals:
    void acceptPressed();
    void deletePressed();
    void reportPressed();
    void blockPressed();

private:
    QList<QPushButton *> m_buttons;
};
