#pragma once

#include "features/drive/DriveDialog.h"

#include <QtCore/QPointer>

class DriveService;
class QPushButton;
class QVariantAnimation;

// Deletes an own file that chats still show: the messages stay and say the
// owner removed it. People may be allowed to ask for it back
// ("allow_requests", the default) or not ("for_good").
class DeleteFileDialog : public DriveDialog {
    Q_OBJECT
public:
    DeleteFileDialog(QWidget *context, DriveService *drive, const QString &mediaId, const QString &name);

    QString mode() const { return m_mode; }
    // A change shows over kModeChangeMs (at once with reduced motion).
    void setMode(const QString &mode);
    static constexpr int kModeChangeMs = 200;

    // The text of a failed delete.
    static QString deleteError(const std::exception_ptr &error);
    // True when the file was deleted.
    static QCoro::Task<bool> showDeleteFileDialog(QWidget *context, DriveService *drive, QString mediaId,
                                                  QString name);

private:
    QPushButton *option(const QString &mode, const QString &title, const QString &explanation);
    // Draws the tiles part of the way (t) from the look of `from` chosen to
    // the look of the mode chosen now.
    void paintTiles(const QString &from, qreal t);

    QPointer<DriveService> m_drive;
    QString m_mediaId;
    QString m_mode = QStringLiteral("allow_requests");
    QList<QPushButton *> m_options;
    QVariantAnimation *m_modeChange = nullptr;
};
