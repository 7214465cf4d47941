#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <optional>

class AppSettings;
class DeviceStorage;
class MediaIndex;

// "Data and Storage": what this device keeps (the app's temporary folder and
// its kept downloads and sent files), clearing it all or chat by chat, how
// long kept media stays, the traffic counters and automatic download per
// network. Everything here is this device's: nothing goes to the server and
// clearing never touches the chats themselves.
class StorageSettingsScreen : public HomePage {
    Q_OBJECT
public:
    explicit StorageSettingsScreen(QWidget *parent = nullptr);

    // None while not measured.
    std::optional<qint64> cacheBytes() const { return m_cacheBytes; }
    // None until the first measure ends; "" holds media without a chat.
    const std::optional<QHash<QString, qint64>> &bytesByChat() const { return m_byChat; }
    bool clearing() const { return m_clearing; }

    QCoro::Task<> measure();
    // Clears the whole cache at once, sparing what is in use.
    QCoro::Task<> clear();
    // Removes one chat's kept media after the person agreed; an empty id is
    // the media kept without a chat.
    QCoro::Task<> clearChat(QString chatId, QString title, qint64 bytes);
    QCoro::Task<> chooseKeepMedia();

    // The queued files clearing must leave alone: media waiting to be sent
    // (and its re-encoded copy), stories and drive uploads not done yet.
    // What is held open right now is spared as well, by the clearing itself.
    QSet<QString> sparedPaths() const;

signals:
    // A measure ended and its figures are on screen.
    void measured();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *usageSection();
    QWidget *keepSection();
    QWidget *chatSection();
    QWidget *downloadSection();
    QWidget *networkSection();
    QWidget *powerSection();
    QList<QWidget *> chatRows();
    QString chatTitle(const QString &chatId) const;
    QCoro::Task<> resetAutoDownload();
    AppSettings *device() const;
    DeviceStorage storage() const;
    MediaIndex *mediaIndex() const;

    std::optional<qint64> m_cacheBytes;
    std::optional<QHash<QString, qint64>> m_byChat;
    bool m_clearing = false;
    bool m_shownOnce = false;
};
