#include "features/drive/NameDialog.h"

#include "services/drive/DriveTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

NameDialog::NameDialog(QWidget *context, const QString &title, const QString &initialName,
                       const QString &submitLabel, NameAction action)
    : DriveDialog(context, title, u"name-dialog"_s), m_action(std::move(action))
{
    m_field = new QLineEdit(initialName, this);
    m_field->setObjectName(u"name-field"_s);
    m_field->setAccessibleName(title);
    m_field->setMaxLength(300);
    m_field->setFont(AppTheme::font(15));
    content()->addWidget(m_field);
    // The part before the extension is selected, so typing keeps ".pdf".
    const qsizetype dot = initialName.lastIndexOf(u'.');
    m_field->setSelection(0, int(dot > 0 ? dot : initialName.size()));
    m_field->setFocus();
    addCancel();
    QPushButton *submit = addAction(submitLabel, u"name-submit"_s);
    connect(submit, &QPushButton::clicked, this, &NameDialog::submitName);
    connect(this, &DriveDialog::busyChanged, submit, [submit](bool busy) { submit->setEnabled(!busy); });
    connect(m_field, &QLineEdit::returnPressed, this, &NameDialog::submitName);
}

void NameDialog::submitName()
{
    if (busy())
        return;
    if (const std::optional<QString> problem = DriveTexts::nameProblem(m_field->text())) {
        setError(problem);
        return;
    }
    submit([action = m_action, name = m_field->text().trimmed()]() { return action(name); });
}

QCoro::Task<bool> NameDialog::showNameDialog(QWidget *context, QString title, QString initialName,
                                             QString submitLabel, NameAction action,
                                             std::function<void()> lateSuccess)
{
    auto *dialog = new NameDialog(context, title, initialName, submitLabel, std::move(action));
    dialog->setLateSuccess(std::move(lateSuccess));
    co_return co_await runModal(dialog);
}
