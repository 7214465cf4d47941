#pragma once

#include <QtWidgets/QWidget>

class QPushButton;

// In place of the composer while a chat is a message request: a line on who
// wrote, then Block (with a peer), Report, Delete (a direct chat) or Leave,
// and Accept. All buttons wait while an answer is on its way.
class MessageRequestBar : public QWidget {
    Q_OBJECT
public:
    MessageRequestBar(bool direct, bool hasPeer, const QString &title, QWidget *parent = nullptr);
    // The line above the buttons.
    static QString noteText(bool direct, const QString &title);
    void setBusy(bool busy);

signals:
    void acceptPressed();
    void deletePressed();
    void reportPressed();
    void blockPressed();

private:
    QList<QPushButton *> m_buttons;
};
