#pragma once

#include "records/GroupMember.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class GroupAdmin;
class QLabel;
class QLineEdit;
class QPushButton;
class TagChips;

// "Tags": what a member does in a group, a few words separated by commas,
// with a live preview of the chips. Save sends them; the dialog closes with
// the member as the server keeps it, and stays open with the reason when the
// tags are too many or too long or the server refuses them.
class MemberTagsDialog : public QDialog {
    Q_OBJECT
public:
    MemberTagsDialog(QWidget *context, QString chatId, GroupMember member);

    // The tags of a text: split at commas, trimmed, empty and repeated pieces
    // dropped (same case), in the order they first come.
    static QStringList parseTags(const QString &text);
    // Why these tags cannot be sent; none when they can.
    static std::optional<QString> problemOf(const QStringList &tags);

    QLineEdit *field() const { return m_field; }
    const std::optional<GroupMember> &saved() const { return m_saved; }
    QString errorText() const;
    QCoro::Task<> save();

    // Shows the dialog; the updated member, none when it was closed unsaved.
    static QCoro::Task<std::optional<GroupMember>> ask(QWidget *context, QString chatId, GroupMember member);

private:
    void redraw();

    QString m_chatId;
    GroupMember m_member;
    QLineEdit *m_field = nullptr;
    TagChips *m_preview = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    bool m_saving = false;
    std::optional<GroupMember> m_saved;
};
