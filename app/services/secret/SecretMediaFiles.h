#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QCache>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <optional>

// The sealed media of one open secret chat, opened on demand. Pictures are
// decrypted once per path into memory and never written out plain. A file
// that must go to a player or another application gets a plain copy in a
// folder only this user may read, made for that one use and deleted when
// this object goes with its screen: no plain copy is kept for reuse.
class SecretMediaFiles : public QObject {
    Q_OBJECT
public:
    explicit SecretMediaFiles(QObject *parent = nullptr);
    ~SecretMediaFiles() override;

    // The picture decoded at the pixel width it is shown at (0: as stored),
    // or a null image while it loads or when it cannot be read (then it is
    // not tried again). Peers choose these files: they are read only up to
    // the size the image cache takes, decoded off the UI thread, and kept in
    // a bounded memory cache.
    QImage image(const QString &sealedPath, int pixelWidth = 0);
    // A fresh plain copy of the sealed file named by the message id (and the
    // name's extension when it is a safe one); none when it cannot be made.
    QCoro::Task<std::optional<QString>> plainCopy(QString sealedPath, QString messageId, QString name);
    // Deletes one plain copy at once (its use has ended).
    void discard(const QString &plainPath);
    QStringList plainCopies() const { return m_copies; }
    QString folder() const { return m_folder; }

signals:
    void imageReady();

private:
    QCoro::Task<> load(QString sealedPath, int pixelWidth);

    // By path and width; the cost is in bytes.
    QCache<QString, QImage> m_images;
    QSet<QString> m_failed;
    QSet<QString> m_loading;
    QString m_folder;
    QStringList m_copies;
};
