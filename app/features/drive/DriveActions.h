#pragma once

#include "services/drive/DriveRow.h"
#include "services/drive/DriveSections.h"
#include "widgets/frame/SnackBarHost.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class ChatsStore;
class DriveService;

// One offered action on drive rows.
struct DriveAction {
    QString id;
    QString label;
    QString icon;
    bool destructive = false;
    std::function<QCoro::Task<>()> run;
};

// Which actions apply to the rows a user selected or opened a menu on, and
// running them one row at a time with one snack bar for the outcome. A value:
// each run keeps its own copy, so a run outlives the list that offered it.
class DriveActions {
public:
    struct Hooks {
        std::function<void()> changed;
        std::function<void()> clearSelection;
        std::function<void(QString chatId, QString messageId)> openChat;
        // Opens the Usage section; may be empty.
        std::function<void()> manageStorage;
        // Shows a folder (none: the top level); may be empty.
        std::function<void(std::optional<QString>)> openFolder;
    };

    DriveActions(QWidget *context, DriveService *drive, ChatsStore *store, DriveSection section,
                 std::optional<ChatFolder> chatFolder, Hooks hooks);

    QList<DriveAction> actionsFor(const QList<DriveRow> &rows) const;
    // Shows the text in a fresh snack bar while the screen exists.
    void say(const QString &text, std::optional<SnackBarHost::Action> action = std::nullopt) const;

    // ---- deleting (DriveActionsDelete.cpp) ------------------------------------------
    QCoro::Task<> trash(QList<DriveRow> rows) const;
    QCoro::Task<> deleteForever(QList<DriveRow> rows) const;
    QCoro::Task<> deleteChatFile(DriveRow row) const;
    QCoro::Task<> emptyTrash() const;
    // The same, on a copy kept for the whole run (for callers holding none).
    static QCoro::Task<> emptyTrashWith(DriveActions actions);

    // Takes the file out of a chat only where the chat allows it.
    bool takeOutAllowed(const DriveRow &row) const;

private:
    using Step = std::function<QCoro::Task<>(DriveRow)>;
    using Texts = std::function<QString(int)>;
    QList<DriveAction> trashActions(const QList<DriveRow> &rows) const;
    QList<DriveAction> chatFileActions(const QList<DriveRow> &rows) const;
    QList<DriveAction> ownActions(const QList<DriveRow> &rows) const;
    DriveAction action(QString id, QString label, QString icon, bool destructive,
                       std::function<QCoro::Task<>(const DriveActions &)> run) const;

    QCoro::Task<> each(QList<DriveRow> rows, Step step, Texts texts) const;
    QCoro::Task<> save(QList<DriveRow> rows) const;
    QCoro::Task<> download(QList<DriveRow> rows) const;
    QCoro::Task<> send(QList<DriveRow> rows) const;
    QCoro::Task<> move(QList<DriveRow> rows) const;
    QCoro::Task<> addToFolder(QList<DriveRow> rows) const;
    QCoro::Task<> star(QList<DriveRow> rows) const;
    QCoro::Task<> rename(DriveRow row) const;
    // Runs each row's request, setting aside rows whose files chats still
    // show; the report text.
    struct Outcome {
        int succeeded = 0;
        int failed = 0;
        std::optional<QString> firstError;
        QList<DriveRow> setAside;
    };
    QCoro::Task<Outcome> removeEach(QList<DriveRow> rows, Step step) const;
    static QString report(const Outcome &outcome, const Texts &texts);
    QCoro::Task<> deleteSetAside(DriveRow row, bool clear) const;
    bool alive() const { return !m_context.isNull(); }

    QPointer<QWidget> m_context;
    QPointer<DriveService> m_drive;
    QPointer<ChatsStore> m_store;
    DriveSection m_section;
    std::optional<ChatFolder> m_chatFolder;
    Hooks m_hooks;
};

// Counted texts: "Moved" for one, "Moved 3 items" for more.
std::function<QString(int)> countedTexts(QString one, QString many);
