/*
 * Asks for a pack name in a dialog and hands the answer back to a coroutine. The static ask
 * creates the dialog, waits for SheetDialog to finish with it, then reads answer, which checks the
 * dialog's result code and the text still in the field. While the dialog is open, one lambda keeps
 * the counter and the confirm button in step with the field. An empty initial name selects the
 * wording for a new pack, a non-empty one the wording for a rename.
 */
#include "features/stickers/StickerPackTitleDialog.h"

#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

StickerPackTitleDialog::StickerPackTitleDialog(QWidget *context, const QString &initial)
    : QDialog(context ? context->window() : nullptr), m_field(new QLineEdit(initial, this)),
      m_confirm(new QPushButton(initial.isEmpty() ? QStringLiteral("Create") : QStringLiteral("Save"), this))
{
    setObjectName(QStringLiteral("sticker-pack-title-dialog"));
    setStyleSheet(DialogStyle::sheet());
    setMinimumWidth(340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 12);
    auto *title = new QLabel(
        initial.isEmpty() ? QStringLiteral("New sticker pack") : QStringLiteral("Rename pack"), this);
    title->setFont(AppTheme::font(18, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(colors().text.name()));
    column->addWidget(title);
    m_field->setObjectName(QStringLiteral("sticker-pack-title-field"));
    m_field->setPlaceholderText(QStringLiteral("Pack name"));
    // This also shortens a longer initial name: Qt cuts text already in the field, so 70
    // characters become 64.
    m_field->setMaxLength(kMaxLength);
    column->addWidget(m_field);
    auto *counter = new QLabel(this);
    counter->setAlignment(Qt::AlignRight);
    counter->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().textMuted.name())));
    column->addWidget(counter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setStyleSheet(DialogStyle::textButton());
    m_confirm->setObjectName(QStringLiteral("sticker-pack-title-done"));
    m_confirm->setStyleSheet(DialogStyle::textButton());
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    // The counter measures the raw text but the button the trimmed one, so three spaces read 3/64
    // and leave the button disabled.
    const auto follow = [this, counter] {
        counter->setText(QStringLiteral("%1/%2").arg(m_field->text().size()).arg(kMaxLength));
        m_confirm->setEnabled(!m_field->text().trimmed().isEmpty());
    };
    // textChanged reports later edits only, so the initial name needs this first run.
    follow();
    connect(m_field, &QLineEdit::textChanged, this, follow);
    connect(m_field, &QLineEdit::returnPressed, this, &StickerPackTitleDialog::confirm);
    connect(m_confirm, &QPushButton::clicked, this, &StickerPackTitleDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_field->setFocus();
}

std::optional<QString> StickerPackTitleDialog::answer() const
{
    if (result() != QDialog::Accepted)
        return std::nullopt;
    const QString trimmed = m_field->text().trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

void StickerPackTitleDialog::confirm()
{
    // Enter in the field gets here without the button, whose disabled state therefore does not
    // stop a blank name.
    if (m_field->text().trimmed().isEmpty())
        return;
    accept();
}

QCoro::Task<std::optional<QString>> StickerPackTitleDialog::ask(QWidget *context, QString initial)
{
    QPointer<StickerPackTitleDialog> dialog = new StickerPackTitleDialog(context, initial);
    // The dialog is deleted later, once the answer was read here.
    co_await SheetDialog::run(dialog);
    // The pointer is null if the dialog was destroyed during the wait, for example with its parent
    // window; that counts as no answer.
    co_return dialog ? dialog->answer() : std::nullopt;
}
