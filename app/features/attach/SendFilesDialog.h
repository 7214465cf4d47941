#pragma once

#include "features/attach/AttachFiles.h"
#include "services/media/FilesInUse.h"
#include "services/media/PrivateTempFile.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class ComposerTextEdit;
class EntityTextController;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The one dialog every batch of files passes before it is sent in a chat:
// each file as a picture, video or document row, which can be removed,
// replaced, renamed, edited and hidden under a spoiler; the choice to send
// photos and videos as documents; a plain-text caption; and send
// now, without sound or at a time. It sends nothing: it closes with a
// SendFilesResult. Files it writes (edits, renamed copies) live in private
// folders that it removes itself unless it hands them on in the result.
class SendFilesDialog : public QDialog {
    Q_OBJECT
public:
    struct Item {
        QString file;
        QString name;
        bool spoiler = false;
    };
    using EditImage = std::function<QCoro::Task<std::optional<PrivateTempFile::Written>>(QWidget *, QString)>;
    using PickTime = std::function<std::optional<QDateTime>(QWidget *)>;

    // temporary: files among these that the caller wrote for this send, with
    // their folders; the dialog takes them over.
    SendFilesDialog(QWidget *context, const QStringList &files, bool asDocument, const CaptionText &caption,
                    const QHash<QString, QString> &temporary = {});
    ~SendFilesDialog() override;

    static QCoro::Task<std::optional<SendFilesResult>> ask(QWidget *context, QStringList files,
                                                           bool asDocument, CaptionText caption,
                                                           QHash<QString, QString> temporary = {});
    // The photo editor and the time picker (replaceable by tests).
    static void setEditImage(EditImage edit);
    static void setPickTime(PickTime pick);

    const QList<Item> &items() const { return m_items; }
    QString title() const;
    bool asDocument() const { return m_asDocument; }
    EntityTextController *caption() const { return m_caption; }
    QString errorText() const;
    const std::optional<SendFilesResult> &result() const { return m_result; }

    void send(std::optional<QDateTime> scheduleAt = std::nullopt, bool silent = false);
    QCoro::Task<> paste();
    QCoro::Task<> add();
    QCoro::Task<> replace(int index);
    QCoro::Task<> edit(int index);
    void rename(int index, const QString &typed);
    void remove(int index);
    void toggleSpoiler(int index);
    void setAsDocument(bool on);

    // A typed name with \ / : * ? " < > | made "_", trimmed; none when that
    // leaves nothing, "." or "..".
    static std::optional<QString> cleanedName(const QString &typed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *itemView(int index);
    QWidget *documentRow(int index, bool controls, QWidget *parent);
    QWidget *controlsFor(int index, QWidget *parent, bool onPicture);
    QCoro::Task<> itemMenu(int index, QPoint at);
    QCoro::Task<> askRename(int index);
    void schedule();
    void setError(const QString &text);
    void loadRemembered();
    void saveRemembered();
    bool anyMedia() const;
    bool isMedia(const Item &item) const;
    void adopt(const QString &file, const QString &folder);
    void releaseUnused();
    void appendFiles(const QStringList &files);

    QList<Item> m_items;
    bool m_asDocument = false;
    bool m_remember = false;
    bool m_sending = false;
    std::optional<SendFilesResult> m_result;
    QHash<QString, QString> m_temporary;
    // Files written for this send are kept from "Clear temporary files"
    // while the dialog may still send them.
    std::vector<FilesInUse::Lease> m_held;

    EntityTextController *m_caption;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_itemsColumn = nullptr;
    QWidget *m_itemsHolder = nullptr;
    QLabel *m_hint = nullptr;
    QCheckBox *m_documentBox = nullptr;
    QCheckBox *m_rememberBox = nullptr;
    QLabel *m_error = nullptr;
    ComposerTextEdit *m_field = nullptr;
    QToolButton *m_emojiToggle = nullptr;
    QWidget *m_emoji = nullptr;
};
