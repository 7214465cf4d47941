#pragma once

#include <QtWidgets/QWidget>

class QLineEdit;
class QToolButton;

// The plain text field and send button at the foot of the thread, until the
// full composer takes its place (ChatThreadScreen::setComposer).
class ThreadComposer : public QWidget {
    Q_OBJECT
public:
    explicit ThreadComposer(QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }

signals:
    void sendRequested(const QString &text);

private:
    void send();

    QLineEdit *m_field = nullptr;
    QToolButton *m_send = nullptr;
};
