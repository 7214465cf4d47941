/*
 * Asks for an optional emoji to go with a sticker's picture. ask builds the dialog, runs it and
 * returns its answer: confirm stores the trimmed text and accepts, while Skip rejects and leaves
 * the answer untouched. The text is checked on confirm, not while typing, and one that fails keeps
 * the dialog open with the error beneath the field.
 */
#include "features/stickers/StickerEmojiDialog.h"

#include "features/stickers/StickerPackEditorScreen.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// The parent is the window around the context, not the context itself; without a context the
// dialog has no parent.
StickerEmojiDialog::StickerEmojiDialog(QWidget *context, const QByteArray &picture)
    : QDialog(context ? context->window() : nullptr), m_field(new QLineEdit(this)), m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("sticker-emoji-dialog"));
    setStyleSheet(DialogStyle::sheet());
    setMinimumWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 12);
    auto *title = new QLabel(QStringLiteral("Add sticker"), this);
    title->setFont(AppTheme::font(18, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(colors().text.name()));
    column->addWidget(title);
    auto *image = new QLabel(this);
    image->setFixedSize(120, 120);
    image->setAlignment(Qt::AlignCenter);
    // The prepared picture is at most 512 px and 1 MB: decoding it here is cheap.
    const QImage decoded = QImage::fromData(picture);
    // Data that cannot be decoded leaves the label blank at its fixed size, and the dialog works
    // without a preview. The picture is fitted whole: 512 by 256 becomes 120 by 60.
    if (!decoded.isNull())
        image->setPixmap(
            QPixmap::fromImage(decoded.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    column->addWidget(image, 0, Qt::AlignHCenter);
    m_field->setObjectName(QStringLiteral("sticker-emoji-field"));
    m_field->setPlaceholderText(QStringLiteral("Emoji for this sticker (optional)"));
    column->addWidget(m_field);
    m_error->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().danger.name())));
    m_error->hide();
    column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *skip = new QPushButton(QStringLiteral("Skip"), this);
    skip->setObjectName(QStringLiteral("sticker-emoji-skip"));
    skip->setStyleSheet(DialogStyle::textButton());
    auto *add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("sticker-emoji-done"));
    add->setStyleSheet(DialogStyle::textButton());
    buttons->addWidget(skip);
    buttons->addWidget(add);
    column->addLayout(buttons);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &StickerEmojiDialog::confirm);
    connect(m_field, &QLineEdit::returnPressed, this, &StickerEmojiDialog::confirm);
    m_field->setFocus();
}

QString StickerEmojiDialog::errorText() const
{
    // isHidden tells whether the label itself was hidden explicitly, so the result does not depend
    // on the dialog being on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

void StickerEmojiDialog::confirm()
{
    const QString text = m_field->text().trimmed();
    // More than one is turned away, but an empty field is not: Add then answers with an empty
    // text.
    if (StickerPackEditorScreen::graphemeCount(text) > 1) {
        m_error->setText(QStringLiteral("Use one emoji."));
        m_error->show();
        return;
    }
    m_answer = text;
    accept();
}

QCoro::Task<std::optional<QString>> StickerEmojiDialog::ask(QWidget *context, QByteArray picture)
{
    QPointer<StickerEmojiDialog> dialog = new StickerEmojiDialog(context, picture);
    co_await SheetDialog::run(dialog);
    // The guarded pointer turns null if the dialog is destroyed during the run, and the caller
    // then gets no value.
    co_return dialog ? dialog->answer() : std::nullopt;
}
