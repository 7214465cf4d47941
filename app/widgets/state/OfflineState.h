#pragma once

#include <QtCore/QMetaObject>
#include <QtWidgets/QWidget>

#include <functional>

// The strip "Waiting for network…" over a still skeleton, shown instead of an
// error that means a lost connection. It retries by its button and by itself
// each time the account's event socket connects again.
class OfflineState : public QWidget {
    Q_OBJECT
public:
    explicit OfflineState(std::function<void()> retry = {}, QWidget *parent = nullptr);

    void setRetry(std::function<void()> retry);
    bool subscribed() const { return static_cast<bool>(m_subscription); }

    // The widget property naming the object whose "opened()" signal reports
    // each successful connect of the event socket; the app scope's holder sets
    // it on the top of the UI tree.
    static const char *socketProperty();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onOpened();

private:
    void subscribe();

    std::function<void()> m_retry;
    QMetaObject::Connection m_subscription;
};
