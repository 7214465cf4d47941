#pragma once

#include "services/links/SharedContent.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// Holds what was shared with the app until the home shell takes it. On this
// platform content comes by the command line: "kestrano --share FILE…" (the
// desktop entry "Share with Kestrano" runs that), from this start's own
// arguments or handed over by a later start to the running one. It is one
// process-wide slot, so the shell takes content the same way whatever fills
// it.
class ShareIntake : public QObject {
    Q_OBJECT
public:
    static ShareIntake &instance();
    // Whether this platform shares content into apps (replaceable in tests).
    static std::function<bool()> &isSupported();

    // Starts listening to the platform's sharing where it has one, and takes
    // what this start's own command line shares ("--share", see
    // fromArguments).
    QCoro::Task<> start(QStringList arguments = {});

    // What a command line shares: every argument after "--share" is a file
    // (a path, relative ones against workingFolder, or a "file:" address),
    // "--text VALUE" or "--text=VALUE" adds a text, and any other address
    // ("https://…") joins the text on a line of its own. Files that are
    // missing, folders or unreadable are skipped as "unreadable", files over
    // the upload limit as "too_large". None without "--share".
    static std::optional<SharedContent> fromArguments(const QStringList &arguments,
                                                      const QString &workingFolder);
    // A later start's hand-off: {"cwd": folder, "args": [arguments]} as JSON.
    // None for anything else.
    static std::optional<SharedContent> fromHandOff(const QString &payload);

    const std::optional<SharedContent> &current() const { return m_content; }
    // Holds this content until it is taken (the platform's hand-over).
    void offer(SharedContent content);
    // The held content, or none; the slot is empty afterwards.
    std::optional<SharedContent> take();

    // The content goes to the conversation of the chat the person picked:
    // it waits here until that conversation takes it (a newly opened one
    // when it has its chat, an open one at once through handed()).
    void handTo(const QString &chatId, SharedContent content);
    std::optional<SharedContent> takeFor(const QString &chatId);

signals:
    void changed();
    void handed(const QString &chatId);

private:
    ShareIntake() = default;

    std::optional<SharedContent> m_content;
    std::optional<std::pair<QString, SharedContent>> m_handed;
};
