/*
 * Builds modal-style questions and turns their answers into coroutine results. SheetDialog lists
 * rows, and a click stores the row's key and accepts; choiceDialog() does the same with a line of
 * buttons, and confirmDialog() is a choice with one button. All of them go through
 * SheetDialog::run(), which waits for the app to be unlocked, shows the dialog, awaits finished()
 * and then schedules the deletion. A dialog handed to run() must therefore be on the heap and not
 * be deleted by its caller, and an answer has to be kept outside the dialog.
 */
#include "widgets/popup/SheetDialog.h"

#include "core/AppLock.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/BesideClickDismissal.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <memory>

namespace DialogStyle {

QString sheet()
{
    const AppColors &c = colors();
    return AppTheme::scaled(
        QStringLiteral("QDialog { background: %1; }"
                       "QPushButton#sheet-row { text-align: left; border: none; padding: 10px 16px;"
                       " font-size: 15px; color: %2; background: transparent; }"
                       "QPushButton#sheet-row:hover, QPushButton#sheet-row:focus { background: %3; }")
            .arg(c.background.name(), c.text.name(), c.surface.name()));
}

// The heights are set here: the app's buttons are 48 high at least, which
// with these paddings would draw dialog buttons over 60 pixels tall.
QString primaryButton()
{
    // Before scaling, 22 plus twice 9 of padding makes 40 px; textButton() reaches the same 40
    // with 24 plus twice 8, so the two kinds line up in one row.
    return AppTheme::scaled(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                       " padding: 9px 18px; min-height: 22px; font-size: 15px; font-weight: 600; }"
                       "QPushButton:disabled { background: %2; }")
            .arg(colors().accent.name(), colors().textMuted.name()));
}

QString textButton(bool danger)
{
    return AppTheme::scaled(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 8px 14px;"
                       " min-height: 24px; border-radius: 8px; font-size: 15px; font-weight: 600; }"
                       " QPushButton:focus { background: %2; }")
            .arg((danger ? colors().danger : colors().accent).name(), colors().surface.name()));
}

} // namespace DialogStyle

// Parented to the context's window, not the context, so the sheet outlives a context that goes
// away while it is open. Without a context it has no parent.
SheetDialog::SheetDialog(QWidget *context, const QString &title, const QList<Row> &rows)
    : QDialog(context ? context->window() : nullptr)
{
    setStyleSheet(DialogStyle::sheet());
    setMinimumWidth(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("sheet-title"));
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(AppTheme::font(16, QFont::Bold));
        heading->setContentsMargins(16, 4, 16, 8);
        layout->addWidget(heading);
        setWindowTitle(title);
    }
    // A layout of its own, kept as a member: setDescription() and setHeader() find their place by
    // its index in the outer layout.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    layout->addLayout(m_rows);
    const AppColors &c = colors();
    for (const Row &row : rows) {
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("sheet-row"));
        button->setProperty("rowKey", row.key);
        if (!row.objectName.isEmpty())
            button->setObjectName(row.objectName);
        // A row with an avatar or a radio mark starts its text after it.
        const int lead = row.avatar ? kAvatarRadius * 2 : row.radio ? kRadioSize : 0;
        // Each button carries its own sheet: one renamed through objectName no longer matches
        // #sheet-row in the dialog's sheet.
        button->setStyleSheet(AppTheme::scaled(
            QStringLiteral(
                "QPushButton { text-align: left; border: none; padding: 10px 16px 10px %3px; font-size: 15px;"
                " color: %1; background: transparent; }"
                "QPushButton:hover, QPushButton:focus { background: %2; }")
                .arg((row.danger ? c.danger : c.text).name(), c.surface.name())
                .arg(lead ? 16 + lead + 12 : 16)));
        QString text = row.label;
        if (!row.subtitle.isEmpty())
            text += QLatin1Char('\n') + row.subtitle;
        button->setText(text);
        // Without this a screen reader would take the button's text, subtitle and line break
        // included.
        button->setAccessibleName(row.label);
        if (!row.icon.isEmpty()) {
            button->setIcon(Icons::icon(row.icon, row.danger ? c.danger : c.textMuted));
            button->setIconSize(QSize(22, 22));
        }
        if (row.radio) {
            // Read out as a radio button that is on or off.
            button->setCheckable(true);
            button->setChecked(row.checked);
        }
        if (row.avatar || row.checked || row.radio) {
            // The marks are laid over the button, whose text was moved aside by the padding above.
            // They let the mouse through so that a click on them still reaches the row.
            auto *inner = new QHBoxLayout(button);
            inner->setContentsMargins(16, 0, 16, 0);
            if (row.avatar) {
                auto *avatar = new ChatAvatar(*row.avatar, kAvatarRadius, button);
                avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
                inner->addWidget(avatar);
            } else if (row.radio) {
                auto *mark = new QLabel(button);
                mark->setObjectName(QStringLiteral("sheet-radio"));
                mark->setProperty("on", row.checked);
                mark->setPixmap(
                    Icons::pixmap(row.checked ? QStringLiteral("radio-on") : QStringLiteral("radio-off"),
                                  kRadioSize, row.checked ? c.accent : c.textMuted, devicePixelRatioF()));
                mark->setAttribute(Qt::WA_TransparentForMouseEvents);
                inner->addWidget(mark);
            }
            inner->addStretch(1);
            // A radio row already shows its state in its mark and needs no tick.
            if (row.checked && !row.radio) {
                auto *tick = new QLabel(button);
                tick->setPixmap(Icons::pixmap(QStringLiteral("check"), 20, c.accent, devicePixelRatioF()));
                inner->addWidget(tick);
                button->setAccessibleDescription(QStringLiteral("Selected"));
            }
        }
        button->setMinimumHeight(row.subtitle.isEmpty() ? 48 : 60);
        // The key is copied, since the list of rows need not live as long as the sheet.
        connect(button, &QPushButton::clicked, this, [this, key = row.key] { choose(key); });
        m_rows->addWidget(button);
    }
}

void SheetDialog::setDescription(const QString &text)
{
    // The cast holds because the constructor installs a QVBoxLayout as the outer layout;
    // setHeader() relies on the same.
    auto *main = static_cast<QVBoxLayout *>(layout());
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("sheet-description"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(13));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    label->setContentsMargins(16, 0, 16, 8);
    // Right above the rows, under the title when there is one.
    main->insertWidget(main->indexOf(m_rows), label);
}

void SheetDialog::choose(const QString &key)
{
    // Stored before accept(), because the finished() handler in ask() reads it while accept() is
    // still running.
    m_chosen = key;
    accept();
}

// Takes over the dialog and answers its result code. Each wait can outlast the dialog, for example
// when its parent window is destroyed, so the guard is checked after both; a dialog gone before it
// could be shown counts as rejected.
QCoro::Task<int> SheetDialog::run(QDialog *dialog, ClickBeside beside)
{
    QPointer<QDialog> guard(dialog);
    // A sheet asked for while the app is locked opens once it is unlocked.
    co_await AppLock::instance().unlocked();
    if (!guard)
        co_return QDialog::Rejected;
    // Window modality would block presses on the parent window, so a sheet dismissed by a click
    // beside it is shown without it.
    if (beside == ClickBeside::Dismisses) {
        BesideClickDismissal::install(dialog);
        dialog->show();
    } else {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    }
    // Deleted only once the answer is in: a dialog deleting itself on close
    // could go before the awaiting side has resumed.
    const std::optional<int> result = co_await qCoro(dialog, &QDialog::finished);
    if (guard)
        guard->deleteLater();
    // A wait that ended without a result counts as rejected too.
    co_return result.value_or(QDialog::Rejected);
}

void SheetDialog::setHeader(QWidget *header)
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    const int at = outer->indexOf(m_rows);
    auto *divider = new QFrame(this);
    divider->setProperty("role", QStringLiteral("divider"));
    // Both inserts use the same index, and the second pushes the first down: the header ends up
    // above the divider, the divider above the rows.
    outer->insertWidget(at, divider);
    // A header that cannot widen (a picture) sits in the middle.
    const bool fixed = header->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed;
    outer->insertWidget(at, header, 0, fixed ? Qt::AlignHCenter : Qt::Alignment());
}

QCoro::Task<std::optional<QString>> SheetDialog::ask(QWidget *context, QString title, QList<Row> rows,
                                                     QString objectName, QString description, QWidget *header)
{
    auto *sheet = new SheetDialog(context, title, rows);
    // The header goes in before the description. Both insert right above the rows, so from the top
    // the sheet reads title, header, divider, description, rows. Inserting the header into the
    // layout also hands it to the sheet.
    if (header)
        sheet->setHeader(header);
    if (!objectName.isEmpty())
        sheet->setObjectName(objectName);
    if (!description.isEmpty())
        sheet->setDescription(description);
    QPointer<SheetDialog> guard(sheet);
    // The answer is read before the dialog deletes itself on close.
    std::optional<QString> chosen;
    // Capturing the local by reference works because this coroutine stays suspended, with its
    // frame alive, until run() is done. With the sheet as context the connection ends together
    // with it.
    QObject::connect(sheet, &QDialog::finished, sheet, [&chosen, sheet] { chosen = sheet->chosen(); });
    co_await run(sheet);
    co_return chosen;
}

QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString body, QString action, bool danger,
                                QString objectName)
{
    // With a single choice any key means yes; Cancel or closing the dialog gives none. Enter on
    // the dialog also counts as yes, through the last-choice rule in choiceDialog().
    const std::optional<QString> chosen = co_await choiceDialog(
        context, title, body, {{QStringLiteral("confirm-action"), action, danger}}, objectName);
    co_return chosen.has_value();
}

QCoro::Task<std::optional<QString>> choiceDialog(QWidget *context, QString title, QString body,
                                                 QList<DialogChoice> choices, QString objectName)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("confirm-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    if (!body.isEmpty()) {
        auto *text = new QLabel(body, dialog);
        text->setObjectName(QStringLiteral("confirm-body"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
        layout->addSpacing(6);
        layout->addWidget(text);
    }
    layout->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    buttons->addWidget(cancel);
    // Rejects without storing a key, so Cancel ends the same way as closing the dialog.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Shared between the button handlers and this coroutine, so neither depends on how long the
    // other lives.
    auto chosen = std::make_shared<std::optional<QString>>();
    for (const DialogChoice &choice : choices) {
        auto *button = new QPushButton(choice.label, dialog);
        button->setObjectName(choice.key);
        // A filled button is in the accent colour whatever its danger flag says; the flag only
        // colours text buttons.
        button->setStyleSheet(choice.filled ? DialogStyle::primaryButton()
                                            : DialogStyle::textButton(choice.danger));
        buttons->addWidget(button);
        // The key is stored before accept(), so an accepted dialog with no key means that no
        // button was pressed.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, key = choice.key] {
            *chosen = key;
            dialog->accept();
        });
    }
    layout->addLayout(buttons);
    // The dialog is due for deletion once this returns, so what follows reads only the shared key
    // and the choices.
    const int result = co_await SheetDialog::run(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // Accepted without a button (Enter on the dialog, an assistive tool's
    // default action) takes the last choice, the one the dialog leads to.
    if (!*chosen && !choices.isEmpty())
        co_return choices.last().key;
    // Still none when the dialog was accepted but had no choices to fall back on.
    co_return *chosen;
}
