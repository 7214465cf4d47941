#pragma once

#include "records/Folder.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

#include <optional>

class QPushButton;

class QHBoxLayout;
class QTimer;

// The strip of folder chips over a chat list: "All", then every folder with
// its unread count, then "Edit folders". It scrolls sideways by its thin bar,
// the mouse wheel, or a drag with any pointer (a drag selects no chip). A
// folder chip's menu opens on a right click or a long press.
class FolderTabs : public QScrollArea {
    Q_OBJECT
public:
    explicit FolderTabs(QWidget *parent = nullptr);

    // Unread counts by folder id; the empty id is "All".
    void setFolders(const QList<Folder> &folders, const QHash<QString, qint64> &unread,
                    const std::optional<QString> &selected);

    static constexpr int kLongPressMs = 500;
    // Between a chip's name and its unread badge.
    static constexpr int kBadgeGap = 4;

signals:
    void folderSelected(const std::optional<QString> &folderId);
    void folderMenuRequested(const Folder &folder, const QPoint &globalPos);
    void manageRequested();

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *chip(const QString &name, const QString &key, qint64 unread, bool selected);
    void addBadge(QPushButton *chip, const QString &key, const QString &count);
    void longPressed();

    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QString m_signature;
    // A press on the strip and the scroll it started from; a drag once the
    // pointer has moved far enough.
    std::optional<int> m_pressX;
    int m_pressScroll = 0;
    bool m_dragging = false;
    // The folder of each folder chip, and the long press on one.
    QHash<QObject *, Folder> m_folderOf;
    QTimer *m_longPress = nullptr;
    QPointer<QWidget> m_pressedChip;
    QPoint m_pressAt;
    bool m_heldLong = false;
};
