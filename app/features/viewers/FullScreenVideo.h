#pragma once

#include "features/viewers/VideoSource.h"
#include "features/viewers/ViewerActions.h"
#include "records/Media.h"
#include "records/Message.h"
#include "services/media/FilesInUse.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class KestranoPlayer;
class QToolButton;

// A video as a page of its own, or as a page of the gallery (embedded): the
// player with the video's resume key and server progress, and a menu (Show
// in folder, Save As…, Share, Delete). A local file that cannot be played
// here is offered to another application.
class FullScreenVideo : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString url;                 // the playback address (a file's "file:" address)
        std::optional<QString> file; // the local file, when it is the source
        std::optional<Media> media;  // none for videos that are not server media
        std::optional<Message> message;
        std::optional<ViewerActions> actions;
        std::optional<QString> resumeKey; // of a video that is not server media
        QString title;
        bool embedded = false;
        // The page's element key; none: named after the media.
        std::optional<QString> key;
        // A video handed over from outside came from another application:
        // it is not offered back to one.
        bool openOutside = true;
    };

    explicit FullScreenVideo(Inputs inputs, QWidget *parent = nullptr);

    KestranoPlayer *player() const { return m_player; }
    // The menu's entries now, as (value, label).
    QList<QPair<QString, QString>> menuItems() const;
    // Runs a menu entry ("show-in-folder", "save", "share", "delete").
    void runMenu(const QString &value);
    // The icon of a menu entry: open folder, download, share, delete.
    static QString menuIcon(const QString &value);
    bool saving() const { return m_saving; }

    // Opens a local file with the system's default application; true when it opened.
    using OpenExternally = std::function<bool(const QString &path)>;
    static void setOpenExternally(OpenExternally open);

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    VideoSource makeSource() const;
    QCoro::Task<> menu(QString value);
    QCoro::Task<QString> openOutside();
    void setSaving(bool saving);

    Inputs m_inputs;
    // The file stays while it plays, whatever clears the cache meanwhile.
    FilesInUse::Lease m_fileInUse;
    KestranoPlayer *m_player = nullptr;
    QToolButton *m_menuButton = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_saving = false;
};
