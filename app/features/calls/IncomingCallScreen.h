#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The full-window ring of a call that reached the user through its
// notification: the caller, the kind of call and two large buttons.
class IncomingCallScreen : public QWidget {
    Q_OBJECT
public:
    IncomingCallScreen(const QString &callerName, bool video, bool secret, QWidget *parent = nullptr);

    QString kindText() const;
    QToolButton *answerButton() const { return m_answer; }
    QToolButton *declineButton() const { return m_decline; }

signals:
    void answered();
    void declined();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *roundButton(const QString &name, const QString &icon, const QColor &color, QToolButton **made);

    QString m_callerName;
    QLabel *m_name = nullptr;
    bool m_video;
    bool m_secret;
    QToolButton *m_answer = nullptr;
    QToolButton *m_decline = nullptr;
};
