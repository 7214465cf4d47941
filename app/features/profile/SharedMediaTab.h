#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class MessageListModel;
namespace SharedMediaParts {
class MoreRowModel;
class RowDelegate;
} // namespace SharedMediaParts
class SharedMediaPictures;
class QListView;
class QPushButton;
class StateStack;

// One kind of what a chat shared (photos and videos, files, music, voice
// messages or links), paged by the server: a grid of tiles for media, rows
// for the rest, and "Load more" while there is a next page. Embedded in a
// page that scrolls by itself, it takes the height of its content.
class SharedMediaTab : public QWidget {
    Q_OBJECT
public:
    struct Category {
        QString key;
        QString label;
    };
    // "media", "files", "music", "voice", "links" with their tab labels.
    static const QList<Category> &categories();
    static QString emptyMessage(const QString &category);
    // Columns and tile side of the media grid inside a margin of 4.
    static std::pair<int, qreal> gridFor(qreal width);
    static QString sizeLabel(qint64 bytes);
    // The file's name, else a word for its type.
    static QString fileLabel(const Message &message);

    SharedMediaTab(QString chatId, QString category, bool embedded, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    MessageListModel *model() const { return m_model; }
    QListView *view() const { return m_view; }
    // The button in the grid's last cell or the list's last row while there
    // is a next page; none otherwise.
    QPushButton *moreButton() const;

    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    // A tap: photos open in the gallery, videos in the player, GIFs in their
    // chat, files with the default application, links where they lead.
    void open(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openGallery(const Message &tapped);
    static QCoro::Task<> openFile(QPointer<QWidget> context, Media media, QString chatId);
    void refresh();
    void fit();
    QWidget *makeMoreCell();

    QString m_chatId;
    QString m_category;
    bool m_embedded;
    bool m_loading = true;
    bool m_loadingMore = false;
    std::optional<QString> m_error;
    std::optional<QString> m_cursor;
    StateStack *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QListView *m_view = nullptr;
    MessageListModel *m_model = nullptr;
    SharedMediaParts::MoreRowModel *m_rowsModel = nullptr;
    SharedMediaPictures *m_pictures = nullptr;
    SharedMediaParts::RowDelegate *m_rows = nullptr; // rows other than tiles
};
