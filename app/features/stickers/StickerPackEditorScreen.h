#pragma once

#include "records/StickerPack.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class AppBar;
class QLabel;
class StickerGridView;

// The editor of an own sticker pack: add stickers made from pictures (each
// prepared off the UI thread, given an optional emoji and uploaded), remove
// them, rename the pack, copy its link and delete it. A pack holds at most
// 120 stickers, counting the uploads under way.
class StickerPackEditorScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxStickers = 120;
    // A picked file larger than this is refused before it is read.
    static constexpr qint64 kMaxPickedBytes = 20LL * 1024 * 1024;

    struct PickedFile {
        QByteArray bytes;
        QString name;
        // Set when the file could not be taken (too large, unreadable).
        std::optional<QString> error;
    };
    // Where picked files come from: the system's open dialog by default.
    using PickFiles = std::function<QCoro::Task<QList<PickedFile>>(QWidget *context)>;
    static void setPickFiles(PickFiles pick);
    // Asks for a picked picture's emoji: none to skip the picture, an empty
    // text for no emoji. The dialog by default.
    using AskEmoji = std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QByteArray picture)>;
    static void setAskEmoji(AskEmoji ask);

    explicit StickerPackEditorScreen(StickerPack pack, QWidget *parent = nullptr);

    const StickerPack &pack() const { return m_pack; }
    int uploads() const { return m_uploads; }
    QString errorText() const;
    QString infoText() const;
    bool canAdd() const;
    StickerGridView *grid() const { return m_grid; }

    QCoro::Task<> reload();
    QCoro::Task<> add();
    QCoro::Task<> removeSticker(Sticker sticker);
    QCoro::Task<> rename();
    QCoro::Task<> deletePack();
    void copyLink();

    // How many user-perceived characters the text has.
    static int graphemeCount(const QString &text);

private:
    QCoro::Task<> upload(QByteArray bytes, QString mimeType, QString fileName, std::optional<QString> emoji);
    QCoro::Task<> stickerActions(Sticker sticker);
    void setError(const std::optional<QString> &text);
    void refresh();

    StickerPack m_pack;
    int m_uploads = 0;
    std::optional<QString> m_error;
    AppBar *m_bar;
    QLabel *m_errorLabel;
    QLabel *m_info;
    StickerGridView *m_grid;
};
