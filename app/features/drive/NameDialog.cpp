#include "features/drive/NameDialog.h"

#include "services/drive/DriveTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxTyped = 300;

bool pairAt(const QString &text, qsizetype at)
{
    return at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate();
}

// Characters as the name rules count them: one outside the basic plane
// counts once, and its two halves are never split.
int characterCount(const QString &text)
{
    return int(text.toUcs4().size());
}

// The text without `excess` characters just before `end` (what was typed or
// pasted last), as the field's own length limit would leave it; the cursor
// stays behind what was kept.
QString withoutBefore(const QString &text, qsizetype end, int excess, qsizetype *cursor)
{
    qsizetype start = end;
    for (int dropped = 0; dropped < excess && start > 0; ++dropped)
        start -= start >= 2 && pairAt(text, start - 2) ? 2 : 1;
    *cursor = start;
    return text.left(start) + text.mid(end);
}

QString firstCharacters(const QString &text, int limit)
{
    qsizetype end = 0;
    for (int taken = 0; taken < limit && end < text.size(); ++taken)
        end += pairAt(text, end) ? 2 : 1;
    return text.left(end);
}

} // namespace

NameDialog::NameDialog(QWidget *context, const QString &title, const QString &initialName,
                       const QString &submitLabel, NameAction action)
    : DriveDialog(context, title, u"name-dialog"_s), m_action(std::move(action))
{
    m_field = new QLineEdit(firstCharacters(initialName, kMaxTyped), this);
    m_field->setObjectName(u"name-field"_s);
    m_field->setAccessibleName(title);
    // Typing stops at 300 characters, counted as the name rules count them:
    // the field's own limit counts UTF-16 units and would halve it for emoji.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        const int excess = characterCount(text) - kMaxTyped;
        if (excess <= 0)
            return;
        qsizetype cursor = 0;
        QString kept = withoutBefore(text, m_field->cursorPosition(), excess, &cursor);
        // A cursor too near the start leaves the rest to come off the end.
        kept = firstCharacters(kept, kMaxTyped);
        m_field->setText(kept);
        m_field->setCursorPosition(int(std::min(cursor, kept.size())));
    });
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
