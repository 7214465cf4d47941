#pragma once

#include "records/Message.h"
#include "services/chats/ChatsStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QVBoxLayout;

// The info sheet of a file sent in a chat: its facts (name, type, size,
// duration, dimensions), when it was sent and by whom. For the user's own
// file it also tells whether the cloud storage holds it and how much its
// sharing links were used; with an opener, a "Seen by" row leads to the
// message's info screen.
class MediaInfoSheet : public QDialog {
    Q_OBJECT
public:
    MediaInfoSheet(QWidget *context, ChatsStore *store, Message message, bool mine,
                   std::function<void()> seenBy, QString senderLabel);

    static QCoro::Task<> show(QWidget *context, ChatsStore *store, Message message, bool mine,
                              std::function<void()> seenBy, QString senderLabel);

    // The (label, value) facts of a media, in order.
    static QList<QPair<QString, QString>> mediaFacts(const Media &media);
    // "Photo · JPEG", "File · TXT", "Video", …
    static QString fileTypeLabel(const QString &mimeType, const std::optional<QString> &fileName);
    // "None", or "2 · 3 views · 1 download".
    static QString linksSummary(qint64 links, qint64 views, qint64 downloads);

    // Looks the cloud copy up (again); the "Retry" action.
    void loadDrive();

private:
    enum class Drive { Loading, Failed, Loaded };
    QCoro::Task<> loadDriveNow();
    bool ownFile() const;
    void rebuild();
    void addDriveSection(QVBoxLayout *column);

    QPointer<ChatsStore> m_store;
    Message m_message;
    bool m_mine = false;
    std::function<void()> m_seenBy;
    QString m_senderLabel;
    Drive m_drive = Drive::Loading;
    QString m_error;
    bool m_saved = false;
    qint64 m_links = 0;
    qint64 m_views = 0;
    qint64 m_downloads = 0;
    QWidget *m_content = nullptr;
};
