/*
 * Edits a member's tags as one line of text and sends them as a list. Each change of the text runs
 * redraw(), which parses it and updates the chips; save() parses it again, checks the limits with
 * problemOf() and only then calls the server. m_saving marks the time of the request, and redraw()
 * turns it into disabled buttons and a changed label. On success m_saved is filled and the dialog
 * accepts, which is how ask() gets its answer.
 */
#include "features/groups/MemberTagsDialog.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/TextCounting.h"
#include "features/groups/AdminScreen.h"
#include "features/groups/TagChips.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QSet>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

MemberTagsDialog::MemberTagsDialog(QWidget *context, QString chatId, GroupMember member)
    : QDialog(context ? context->window() : nullptr), m_chatId(std::move(chatId)), m_member(std::move(member))
{
    const AppColors &c = colors();
    setObjectName(QStringLiteral("tags-dialog"));
    setWindowTitle(QStringLiteral("Tags"));
    setAccessibleName(QStringLiteral("Tags"));
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.background.name()));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(QStringLiteral("Tags"), this);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    auto *line = new QLabel(
        QStringLiteral(
            "What they do here, in a few words — separated by commas. Up to 5, 24 characters each."),
        this);
    line->setWordWrap(true);
    line->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name())));
    layout->addWidget(line);
    m_field = new QLineEdit(m_member.tags.join(QStringLiteral(", ")), this);
    m_field->setObjectName(QStringLiteral("tags-field"));
    m_field->setPlaceholderText(QStringLiteral("designer, on call"));
    m_field->setAccessibleName(QStringLiteral("Tags"));
    m_field->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 16px;")));
    layout->addWidget(m_field);
    m_preview = new TagChips(this);
    m_preview->setObjectName(QStringLiteral("tags-preview"));
    layout->addWidget(m_preview);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("tags-error"));
    // Plain text keeps characters such as angle brackets in a failure message from being read as
    // markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
    m_error->hide();
    layout->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("tags-cancel"));
    m_cancel->setStyleSheet(DialogStyle::textButton());
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("save-tags"));
    m_save->setStyleSheet(DialogStyle::textButton());
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("groups"), QStringLiteral("tags failed")); });
    connect(m_field, &QLineEdit::textChanged, this, &MemberTagsDialog::redraw);
    // Enter goes through the button's click, so it does nothing while the button is disabled
    // during a save.
    connect(m_field, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    m_field->setFocus();
    // The field got its text before textChanged was connected, so the first preview has to be
    // drawn by hand.
    redraw();
}

// For example, "designer, on call,, designer" gives "designer" and "on call". The set only finds
// repeats; the list keeps the order. Case counts, so "Ops" and "ops" both stay.
QStringList MemberTagsDialog::parseTags(const QString &text)
{
    QStringList tags;
    QSet<QString> seen;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (tag.isEmpty() || seen.contains(tag))
            continue;
        seen.insert(tag);
        tags.append(tag);
    }
    return tags;
}

// Reports the first problem found, the number of tags before their length. An empty list has none,
// so clearing the field and saving removes the tags.
std::optional<QString> MemberTagsDialog::problemOf(const QStringList &tags)
{
    if (tags.size() > 5)
        return QStringLiteral("Five tags is the most somebody can carry.");
    for (const QString &tag : tags)
        if (TextCounting::graphemes(tag) > 24)
            return QStringLiteral("A tag is at most 24 characters.");
    return std::nullopt;
}

// Asks isHidden() and not isVisible(), because a label that was shown still counts as not visible
// until the dialog itself is on screen.
QString MemberTagsDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// Brings the widgets in line with the text and m_saving. It leaves the error alone, so a message
// stays up during typing until a later save gets past the checks.
void MemberTagsDialog::redraw()
{
    m_preview->setTags(parseTags(m_field->text()));
    // No tags, no chips: the preview leaves no gap behind in the dialog.
    m_preview->setVisible(!m_preview->tags().isEmpty());
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    // The chips may appear, vanish or wrap differently after a change, so the dialog is fitted
    // again.
    adjustSize();
}

// Sends the tags as they were when it started. The field stays editable during the request, and
// what is typed then is not part of it.
QCoro::Task<> MemberTagsDialog::save()
{
    if (m_saving)
        co_return;
    const QStringList tags = parseTags(m_field->text());
    if (const std::optional<QString> problem = problemOf(tags)) {
        m_error->setText(*problem);
        m_error->show();
        co_return;
    }
    AppScope *scope = AppScope::of(parentWidget() ? parentWidget() : this);
    QPointer<GroupAdmin> groups = scope ? scope->groupAdmin() : nullptr;
    if (!groups)
        co_return;
    // Must come before redraw(), which reads it to disable the buttons. A second call made
    // meanwhile returns at the top.
    m_saving = true;
    m_error->hide();
    redraw();
    Settled<GroupMember> done =
        co_await settleWhileAlive(this, groups->setMemberTags(m_chatId, m_member.user.id, tags));
    m_saving = false;
    if (done.ok()) {
        // Stored before accept(), because accept() emits the signal on which ask() copies saved().
        // The server's version of the member is kept, not the text typed here.
        m_saved = *done.value;
        accept();
        co_return;
    }
    m_error->setText(AdminScreen::failureText(done.error, QStringLiteral("Could not reach the server."),
                                              QStringLiteral("tags not saved")));
    m_error->show();
    redraw();
}

// Gives an empty optional when the dialog is cancelled, since only accepted fills the result.
QCoro::Task<std::optional<GroupMember>> MemberTagsDialog::ask(QWidget *context, QString chatId,
                                                              GroupMember member)
{
    auto *dialog = new MemberTagsDialog(context, std::move(chatId), std::move(member));
    // The answer is read before the dialog goes away.
    auto saved = std::make_shared<std::optional<GroupMember>>();
    // The result sits in a shared pointer held by both the handler and this coroutine, so it can
    // still be read after run() returns, whatever has become of the dialog.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, saved] { *saved = dialog->saved(); });
    co_await SheetDialog::run(dialog);
    co_return *saved;
}
