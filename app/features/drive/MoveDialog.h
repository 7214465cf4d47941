#pragma once

#include "features/drive/DriveDialog.h"
#include "records/DriveItem.h"

#include <QtCore/QPointer>

class DriveService;
class QHBoxLayout;
class QListWidget;
class QStackedWidget;

// Walks the drive's folder tree one level at a time and hands the chosen
// folder (none: the top level) to the caller's pick action; closes when that
// succeeds. The items being moved cannot be entered or chosen, and the button
// is off where every item already lies.
class MoveDialog : public DriveDialog {
    Q_OBJECT
public:
    using Pick = std::function<QCoro::Task<>(std::optional<QString>)>;

    MoveDialog(QWidget *context, DriveService *drive, QList<DriveItem> items, Pick pick, const QString &title,
               const QString &actionLabel);

    struct Crumb {
        std::optional<QString> id;
        QString name;
    };
    const QList<Crumb> &crumbs() const { return m_crumbs; }
    QListWidget *folderList() const { return m_list; }
    // Goes back to crumb i (0: the top level).
    void goTo(int crumb);
    // Enters a listed folder.
    void enter(const QString &id, const QString &name);

    static QString defaultTitle(const QList<DriveItem> &items);
    static QCoro::Task<> showMoveSheet(QWidget *context, DriveService *drive, QList<DriveItem> items,
                                       Pick pick, std::optional<QString> title = std::nullopt,
                                       QString actionLabel = QStringLiteral("Move here"));

signals:
    // A level finished loading (or failed).
    void levelShown();

private:
    void load();
    QCoro::Task<> loadLevel(quint64 generation, std::optional<QString> folderId);
    void showFolders(const QList<DriveItem> &folders);
    void showError(const QString &text);
    void rebuildPath();
    void updateAction();

    QPointer<DriveService> m_drive;
    QList<DriveItem> m_items;
    Pick m_pick;
    QList<Crumb> m_crumbs;
    QHBoxLayout *m_path = nullptr;
    QStackedWidget *m_body = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_action = nullptr;
    quint64 m_generation = 0;
};
