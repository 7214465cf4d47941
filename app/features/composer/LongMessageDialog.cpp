/*
 * Builds a modal question about a long text and hands back the choice made. The Split and file
 * buttons and Return in the name field all go through finish, which stores the answer and then
 * closes the dialog, while Cancel only rejects. The stored answer therefore stays empty unless a
 * choice was made, and ask returns it as it is. The name field and the file button exist only when
 * files are allowed; otherwise m_name stays null.
 */
#include "features/composer/LongMessageDialog.h"

#include "services/chats/LongText.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

// Sets the sign aside and puts the commas in from the right, so that an insertion does not shift
// the places still to come. For 1234567 they go in at 4 and then at 1, giving 1,234,567; for 123
// the first place is 0 and none is added.
QString LongMessageDialog::groupThousands(qint64 number)
{
    QString digits = QString::number(number < 0 ? -number : number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return number < 0 ? u"-"_s + digits : digits;
}

LongMessageDialog::LongMessageDialog(qsizetype codePoints, bool allowFile, int parts, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"long-message-dialog"_s);
    setWindowTitle(u"Long message"_s);
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(u"Long message"_s, this);
    QFont heading = title->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    heading.setBold(true);
    title->setFont(heading);
    column->addWidget(title);
    column->addWidget(new QLabel(u"This text is "_s + groupThousands(codePoints) + u" characters."_s, this));
    if (allowFile) {
        column->addSpacing(12);
        auto *label = new QLabel(u"File name"_s, this);
        label->setObjectName(u"long-message-file-name-label"_s);
        column->addWidget(label);
        auto *row = new QHBoxLayout;
        m_name = new QLineEdit(u"Message"_s, this);
        m_name->setObjectName(u"long-message-file-name"_s);
        m_name->setAccessibleName(u"File name"_s);
        m_name->setPlaceholderText(u"File name"_s);
        // The limit counts only what is typed here; the ".txt" beside the field is a label and not
        // part of its text.
        m_name->setMaxLength(100);
        // Selected from the start and given the focus at the end of the constructor, so that
        // typing replaces the suggested name.
        m_name->selectAll();
        m_name->installEventFilter(this);
        label->setBuddy(m_name);
        connect(m_name, &QLineEdit::returnPressed, this, [this] { finish(Choice::File); });
        row->addWidget(m_name, 1);
        row->addWidget(new QLabel(u".txt"_s, this));
        column->addLayout(row);
    }
    // The answers stand in a fixed order on every platform: Cancel, Split,
    // then the filled Send as file.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *split = new QPushButton(u"Split into %1 messages"_s.arg(parts), this);
    split->setObjectName(u"long-message-split"_s);
    connect(split, &QPushButton::clicked, this, [this] { finish(Choice::Split); });
    buttons->addWidget(split);
    if (allowFile) {
        auto *file = new QPushButton(u"Send as file"_s, this);
        file->setObjectName(u"long-message-file"_s);
        file->setProperty("kind", u"filled"_s);
        file->setDefault(true);
        connect(file, &QPushButton::clicked, this, [this] { finish(Choice::File); });
        buttons->addWidget(file);
    }
    column->addLayout(buttons);
    if (m_name)
        m_name->setFocus();
}

bool LongMessageDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the name takes all of it, to be typed over at once; after
    // the field's own handling of the click, which places the cursor.
    if (watched == m_name && event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(m_name, &QLineEdit::selectAll, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void LongMessageDialog::finish(Choice choice)
{
    // The file name is filled in for Split too. Without a name field it is made from an empty
    // string, so the null check is needed.
    m_answer = Answer{choice, txtFileName(m_name ? m_name->text() : QString())};
    accept();
}

std::optional<LongMessageDialog::Answer> LongMessageDialog::ask(QWidget *parent, qsizetype codePoints,
                                                                bool allowFile, int parts)
{
    LongMessageDialog dialog(codePoints, allowFile, parts, parent);
    // Runs an event loop of its own until the dialog closes, so the dialog can live on the stack
    // and its answer is settled by the next line.
    dialog.exec();
    return dialog.answer();
}
