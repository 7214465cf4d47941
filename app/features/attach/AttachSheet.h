#pragma once

#include "features/attach/AttachFiles.h"
#include "features/attach/BottomSheet.h"

#include <QCoro/QCoroTask>

#include <optional>

// The sheet behind a chat's paperclip: photos and videos picked through the
// system's dialog ("Gallery"), and a row of option tabs (file, location, poll,
// contact, music) whose key goes back to the chat. It sends nothing; it
// closes with an AttachResult, or none when dismissed.
class AttachSheet : public BottomSheet {
    Q_OBJECT
public:
    AttachSheet(QWidget *context, const QList<AttachOption> &options);

    static QCoro::Task<std::optional<AttachResult>> ask(QWidget *context, QList<AttachOption> options);

    const std::optional<AttachResult> &result() const { return m_result; }
    std::optional<QString> error() const { return m_error; }
    // Why picked files were left out (their names and what they are).
    QCoro::Task<> pickFromDisk();
    void chooseOption(const QString &key);

private:
    void rebuildBody();

    QList<AttachOption> m_options;
    bool m_gallery;
    std::optional<QString> m_error;
    std::optional<AttachResult> m_result;
    QWidget *m_bodyView = nullptr;
};
