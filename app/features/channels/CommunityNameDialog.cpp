/*
 * Builds a small dialog with one name field and turns it into an awaitable question. The
 * constructor fills the gaps in the options with the community's wording and keys, and wires the
 * buttons and the Return key to accept or reject. ask() runs the dialog and hands back the typed
 * text, or none when it was not accepted.
 */
#include "features/channels/CommunityNameDialog.h"

#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

CommunityNameDialog::CommunityNameDialog(QWidget *context, const Options &options)
    : QDialog(context ? context->window() : nullptr)
{
    const AppColors &c = colors();
    // Picks the default for an empty string, so a caller cannot ask for an empty key or name
    // through these options.
    const auto either = [](const QString &given, const char *otherwise) {
        return given.isEmpty() ? QString::fromUtf8(otherwise) : given;
    };
    setObjectName(either(options.dialogKey, "community-name-dialog"));
    setWindowTitle(options.title);
    setAccessibleName(options.title);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.background.name()));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 14, 12);
    // The title is shown inside the dialog as well as set on the window.
    auto *heading = new QLabel(options.title, this);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    if (!options.label.isEmpty()) {
        auto *label = new QLabel(options.label, this);
        label->setFont(AppTheme::font(13, QFont::DemiBold));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(c.accent.name()));
        layout->addWidget(label);
    }
    SectionTextField::Options field;
    field.text = options.text;
    field.hint = options.hint.value_or(QStringLiteral("Riverside School"));
    field.maxLength = 128;
    field.showRemaining = true;
    field.autofocus = true;
    m_field = new SectionTextField(field, this);
    // The field's key has no default, unlike the dialog's and the action's, so each caller has to
    // give one.
    m_field->setObjectName(options.fieldKey);
    m_field->input()->setAccessibleName(either(options.fieldName, "Community name"));
    layout->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("community-name-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *act = new QPushButton(options.action, this);
    act->setObjectName(options.actionKey.isEmpty() ? QStringLiteral("community-name-action")
                                                   : options.actionKey);
    act->setStyleSheet(DialogStyle::textButton());
    act->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(act);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(act, &QPushButton::clicked, this, &QDialog::accept);
    // Return goes through the button's click and so takes the same path as pressing the action.
    connect(m_field->input(), &QLineEdit::returnPressed, act, &QPushButton::click);
    m_field->input()->setFocus();
}

// The options are taken by value, so the coroutine holds its own copy and the caller may pass a
// temporary.
QCoro::Task<std::optional<QString>> CommunityNameDialog::ask(QWidget *context, Options options)
{
    auto *dialog = new CommunityNameDialog(context, options);
    // The answer is read before the dialog goes away.
    auto typed = std::make_shared<std::optional<QString>>();
    // Only acceptance writes the answer, so any other ending leaves it none. An accepted empty
    // field gives an empty string and not none. The shared pointer keeps the slot alive for both
    // the handler and the coroutine, whichever ends last.
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, typed] { *typed = dialog->field()->text(); });
    co_await SheetDialog::run(dialog);
    co_return *typed;
}
