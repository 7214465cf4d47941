/*
 * Builds the ban question as a plain QDialog and, in a coroutine, runs it and turns the outcome
 * into a BanChoice. banDialog() only lays out widgets and wires the two buttons to accept and
 * reject. showBanDialog() finds the inputs again by object name when the dialog is accepted.
 * Nobody is banned here; the caller acts on the answer.
 */
#include "features/groups/BanDialog.h"

#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// The caller gets an unshown dialog whose parent is the context's window, or none without a
// context. The object names "ban-reason" and "ban-delete-all" are what showBanDialog() looks up,
// so they must change in both places.
QDialog *banDialog(QWidget *context, const QString &name, bool offerDeleteAll)
{
    const QString title = QStringLiteral("Ban ") + name + QLatin1Char('?');
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("ban-dialog"));
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(title, dialog);
    // The name is part of this text; as plain text, any markup in it is shown as typed instead of
    // being rendered.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    auto *text =
        new QLabel(QStringLiteral("They are removed and cannot come back until they are unbanned."), dialog);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    layout->addWidget(text);
    // The field's name stays over it while a reason is typed.
    auto *label = new QLabel(QStringLiteral("Reason (optional)"), dialog);
    label->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().textMuted.name())));
    // In line with the field's own inset.
    label->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(label);
    SectionTextField::Options reason;
    reason.maxLength = 200;
    reason.showRemaining = true;
    auto *field = new SectionTextField(reason, dialog);
    field->setObjectName(QStringLiteral("ban-reason"));
    field->input()->setAccessibleName(label->text());
    // Ties the label to the inner line edit, the widget that takes the typing, and not to the
    // field around it.
    label->setBuddy(field->input());
    layout->addWidget(field);
    auto *hint = new QLabel(QStringLiteral("Only moderators see this."), dialog);
    hint->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().textMuted.name())));
    hint->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(hint);
    // When this isn't offered the box doesn't exist at all, and the answer's deleteAll keeps its
    // default of false.
    if (offerDeleteAll) {
        auto *all = new QCheckBox(QStringLiteral("Delete all their messages"), dialog);
        all->setObjectName(QStringLiteral("ban-delete-all"));
        layout->addWidget(all);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("ban-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *ban = new QPushButton(QStringLiteral("Ban"), dialog);
    ban->setObjectName(QStringLiteral("ban-confirm"));
    ban->setStyleSheet(DialogStyle::textButton(true));
    buttons->addWidget(cancel);
    buttons->addWidget(ban);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ban, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

// The name is taken by value because a coroutine's reference parameter could outlive the caller's
// string once it suspends.
QCoro::Task<std::optional<BanChoice>> showBanDialog(QWidget *context, QString name, bool offerDeleteAll)
{
    QDialog *dialog = banDialog(context, name, offerDeleteAll);
    // The choices are read before the dialog goes away.
    BanChoice choice;
    // The accepted signal comes while the coroutine still waits below, so choice, which lives in
    // its frame, can be filled by reference. A reason of nothing but spaces is trimmed to an empty
    // string.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &choice] {
        choice.reason = dialog->findChild<SectionTextField *>(QStringLiteral("ban-reason"))->text().trimmed();
        // The lookup gives null when the box was not offered.
        if (auto *all = dialog->findChild<QCheckBox *>(QStringLiteral("ban-delete-all")))
            choice.deleteAll = all->isChecked();
    });
    const int result = co_await SheetDialog::run(dialog);
    // Any other result means no ban, which is distinct from an accepted dialog with an empty
    // reason: that one returns a choice.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return choice;
}
