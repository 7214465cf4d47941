#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class ChatsStore;
class QLabel;
class QPushButton;

// The bar over a group's thread while a group call runs there and the user
// is not in it: "Voice chat in progress" or "Video call in progress" and
// "Join". It follows the store's live call of the chat and the current call
// on this device, and takes no room while there is nothing to join.
class LiveCallBar : public QWidget {
    Q_OBJECT
public:
    LiveCallBar(ChatsStore *store, QString chatId, QWidget *parent = nullptr);

    // The type of the call the bar offers ("audio" or "video"), or none when
    // it shows nothing.
    const std::optional<QString> &offered() const { return m_offered; }
    void refresh();

signals:
    // Starts or joins the call of this type in the chat.
    void joinRequested(const QString &type);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void join();

    QPointer<ChatsStore> m_store;
    QString m_chatId;
    std::optional<QString> m_offered;
    QString m_look;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_join = nullptr;
};
