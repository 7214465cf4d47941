/*
 * Asks for a numeric passcode, with a second field to repeat it when confirm is set. digitsField()
 * strips anything but digits as the user types, submit() checks length and match, and only a code
 * that passes both closes the dialog as accepted. ask() wraps this in a coroutine that yields the
 * code, or nothing if the dialog ended any other way.
 */
#include "features/settings/PasscodeDialog.h"

#include "features/settings/SettingsPageKit.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

QLineEdit *digitsField(const QString &label, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // textEdited fires for the user's edits, pasted text included, but not for setText(), so the
    // correction does not call this handler again. Pasting "12a4" leaves "124". Only ASCII 0 to 9
    // pass, not the digits of other scripts.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
        QString digits;
        for (const QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        if (digits != text)
            field->setText(digits);
    });
    return field;
}

} // namespace

PasscodeDialog::PasscodeDialog(bool confirm, const QString &title, QWidget *parent)
    : QDialog(parent), m_confirm(confirm)
{
    setObjectName(QStringLiteral("passcode-dialog"));
    setWindowTitle(title);
    setMinimumWidth(320);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    m_code = digitsField(QStringLiteral("Passcode"), QStringLiteral("passcode-code"), this);
    layout->addWidget(m_code);
    // m_repeat is created only here, so code that reads it must test m_confirm first, as submit()
    // does.
    if (confirm) {
        m_repeat = digitsField(QStringLiteral("Repeat it"), QStringLiteral("passcode-repeat"), this);
        layout->addWidget(m_repeat);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("passcode-error"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(colors().danger.name()));
    m_error->hide();
    layout->addWidget(m_error);
    QPushButton *save = SettingsPageKit::dialogButtons(this, layout, QStringLiteral("passcode"),
                                                       QStringLiteral("Save"), false, false);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &PasscodeDialog::submit);
    m_code->setFocus();
}

// Tests the label's own hidden flag, so an error that has been set counts even if the dialog
// itself is not on screen.
QString PasscodeDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void PasscodeDialog::submit()
{
    // Length is checked first: "123" gets the length message even when the repeat differs as well.
    QString problem;
    if (m_code->text().size() < 4)
        problem = QStringLiteral("Use at least 4 digits.");
    else if (m_confirm && m_repeat->text() != m_code->text())
        problem = QStringLiteral("Those do not match.");
    if (!problem.isEmpty()) {
        m_error->setText(problem);
        m_error->show();
        return;
    }
    // Stored before accept(), because ask() fetches the code while the accepted signal is being
    // sent.
    m_result = m_code->text();
    accept();
}

QCoro::Task<std::optional<QString>> PasscodeDialog::ask(QWidget *context, bool confirm, QString title)
{
    auto *dialog = new PasscodeDialog(confirm, title, context ? context->window() : nullptr);
    QString code;
    // The code is copied out during the signal, while the dialog surely exists. After the wait
    // only this local copy is used, so it does not matter whether the dialog has been deleted by
    // then.
    connect(dialog, &QDialog::accepted, dialog, [&code, dialog] { code = dialog->code(); });
    const int result = co_await SheetDialog::run(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return code;
}
