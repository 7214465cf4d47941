/*
 * Collects a question, a list of options and two switches, and posts them as a poll. The fields
 * hold their own text; the sections, the add row and the create button are rebuilt around them
 * whenever the option count, a switch or m_busy changes. An edit goes through edited() to
 * rebuildCheck(), which gives the button an action only while ready() holds. post() locks the form
 * through m_busy, then either closes the page or unlocks it again with an error under the matching
 * section.
 */
#include "features/attach/NewPollScreen.h"

#include "core/Async.h"
#include "features/attach/AttachPage.h"
#include "services/chats/ChatsStore.h"
#include "services/session/ServerFailure.h"
#include "widgets/icons/Icons.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace NewPollParts {

// Starts hidden and takes no space in the column until showErrors() gives it a text.
QLabel *errorLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(16, 4, 16, 0);
    label->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 13px;"_s.arg(colors().danger.name())));
    label->hide();
    return label;
}

// Puts a new section where the old one stood (or at the index), keeping the
// rows it holds: they move into the new one.
void swapSection(QVBoxLayout *column, QWidget *&current, QWidget *replacement, int index)
{
    // The index counts only for the first insertion. The replacement must already hold the rows to
    // be kept, because whatever is left in the old section is discarded with it.
    if (current) {
        column->replaceWidget(current, replacement);
        // A swap can start inside the old section, for instance from a switch whose callback is
        // still running, so its disposal is left to AttachPage::discard.
        AttachPage::discard(current);
    } else {
        column->insertWidget(index, replacement);
    }
    current = replacement;
}

} // namespace NewPollParts

using namespace NewPollParts;

NewPollScreen::NewPollScreen(ChatsStore *store, QString chatId, std::optional<QString> topicId,
                             QWidget *parent)
    : HomePage(u"New poll"_s, parent), m_store(store), m_chatId(std::move(chatId)),
      m_topicId(std::move(topicId))
{
    setObjectName(u"new-poll-screen"_s);
    // Made before everything else because addOption() below leads to ready(), which reads this
    // field.
    m_question = makeQuestion();
    m_question->setObjectName(u"poll-question"_s);

    auto *form = new QWidget;
    m_column = new QVBoxLayout(form);
    m_column->setContentsMargins(0, 8, 0, 16);
    m_column->setSpacing(4);
    SettingsSection::Options question;
    question.title = u"Question"_s;
    m_column->addWidget(new SettingsSection(question, {m_question}, form));
    m_questionErrorLabel = errorLine(form);
    m_questionErrorLabel->setObjectName(u"poll-question-error"_s);
    m_column->addWidget(m_questionErrorLabel);
    // Options section (index 2), its error line, the settings section.
    m_optionsErrorLabel = errorLine(form);
    m_optionsErrorLabel->setObjectName(u"poll-options-error"_s);
    m_column->addWidget(m_optionsErrorLabel);
    m_column->addStretch(1);

    // The column must hold the question, its error line and the options' error line by now: the
    // first call inserts the options section at index 2, between those two error lines.
    for (int i = 0; i < kMinOptions; ++i)
        addOption();
    // Comes after the options so that the settings land below them and above the stretch.
    rebuildSettings();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    setBody(scroll);
    rebuildCheck();
    m_question->input()->setFocus();
}

void NewPollScreen::open(QWidget *context, ChatsStore *store, const QString &chatId,
                         const std::optional<QString> &topicId)
{
    AttachPage::open(context, new NewPollScreen(store, chatId, topicId));
}

SectionTextArea *NewPollScreen::makeQuestion()
{
    SectionTextArea::Options options;
    options.hint = u"Ask a question"_s;
    options.maxLength = kQuestionLimit;
    options.countCodePoints = true;
    options.showRemaining = true;
    // A long question wraps onto up to three lines before it scrolls.
    options.maxLines = 3;
    options.onChanged = [this](const QString &) { edited(); };
    auto *field = new SectionTextArea(options);
    field->input()->setAccessibleName(options.hint);
    return field;
}

// Returns the options as they will be posted, trimmed, in order and without blanks: "Yes", "  "
// and "No " give "Yes" and "No". Duplicates are kept.
QStringList NewPollScreen::filledOptions() const
{
    QStringList filled;
    for (const Option &option : m_options) {
        const QString text = option.field->text().trimmed();
        if (!text.isEmpty())
            filled.append(text);
    }
    return filled;
}

// Blank options do not count towards the minimum, so enough rows alone do not make the poll ready.
bool NewPollScreen::ready() const
{
    return !m_question->text().trimmed().isEmpty() && filledOptions().size() >= kMinOptions;
}

QString NewPollScreen::footerFor(int count)
{
    if (count >= kMaxOptions)
        return u"You have added the maximum number of options."_s;
    // At least 1 here, because a full list has returned above; exactly 1 gives "option" without
    // the s.
    const int more = kMaxOptions - count;
    return u"You can add %1 more option%2."_s.arg(more).arg(more == 1 ? QString() : u"s"_s);
}

QString NewPollScreen::optionsFooter() const
{
    auto *section = qobject_cast<SettingsSection *>(m_optionsSection);
    return section ? section->footerText() : QString();
}

void NewPollScreen::edited()
{
    rebuildCheck();
}

// The busy state and the action are handed over when the button is made, so a change in either
// calls for a new one. This runs on each edit of the question or an option.
void NewPollScreen::rebuildCheck()
{
    delete m_check;
    std::function<void()> action;
    // Without an action the button has nothing to run, so an unfinished poll cannot be posted from
    // it.
    if (ready())
        action = [this] { runDetached(whileAlive(this, post()), u"poll"_s, u"post failed"_s); };
    m_check = new AppBarCheck(m_busy, action, u"Create poll"_s, this);
    m_check->setObjectName(u"poll-create"_s);
    addAction(m_check);
}

void NewPollScreen::addOption()
{
    // The list is checked here too, although rebuildOptions() leaves out the add row once it is
    // full.
    if (m_busy || m_options.size() >= kMaxOptions)
        return;
    Option option;
    auto *remove = new QToolButton;
    remove->setIcon(Icons::icon(u"close"_s, colors().textMuted, 18));
    remove->setToolTip(u"Remove option"_s);
    remove->setAccessibleName(u"Remove option"_s);
    remove->setAutoRaise(true);
    SectionTextField::Options options;
    options.maxLength = kOptionLimit;
    options.countCodePoints = true;
    options.showRemaining = true;
    options.trailing = remove;
    options.onChanged = [this](const QString &) { edited(); };
    option.field = new SectionTextField(options);
    option.remove = remove;
    option.row = option.field;
    // The button removes its own field wherever that stands now.
    connect(remove, &QToolButton::clicked, this, [this, field = option.field] {
        for (int i = 0; i < m_options.size(); ++i)
            if (m_options.at(i).field == field)
                removeOption(i);
    });
    // The list must contain the option before the rebuild, which takes its rows from there.
    m_options.append(option);
    rebuildOptions();
    rebuildCheck();
}

// Does nothing at the minimum count, while posting, or for an index outside the list.
void NewPollScreen::removeOption(int index)
{
    if (m_busy || m_options.size() <= kMinOptions || index < 0 || index >= m_options.size())
        return;
    // Taken out of the list first, so that the rebuild does not move the discarded row into the
    // new section.
    const Option gone = m_options.takeAt(index);
    AttachPage::discard(gone.row);
    rebuildOptions();
    rebuildCheck();
}

// Makes a new section around the existing option rows, so typed text survives. Names and hints are
// numbered afresh: after the second of three options is removed, the former third becomes "Option
// 2" with the object name poll-option-1.
void NewPollScreen::rebuildOptions()
{
    // Moving a field into another parent can take the keyboard focus from it, so the focused
    // widget is remembered before the swap.
    QWidget *focused = QApplication::focusWidget();
    // At the minimum count the remove buttons are hidden, in line with the check in
    // removeOption().
    const bool removable = m_options.size() > kMinOptions;
    QList<QWidget *> rows;
    for (int i = 0; i < m_options.size(); ++i) {
        const Option &option = m_options.at(i);
        const QString hint = u"Option %1"_s.arg(i + 1);
        option.field->setObjectName(u"poll-option-"_s + QString::number(i));
        option.field->input()->setPlaceholderText(hint);
        option.field->input()->setAccessibleName(hint);
        option.remove->setObjectName(u"poll-remove-"_s + QString::number(i));
        option.remove->setVisible(removable);
        option.remove->setEnabled(!m_busy);
        rows.append(option.row);
    }
    if (m_options.size() < kMaxOptions) {
        SettingsRow::Options add;
        add.icon = Icons::icon(u"plus"_s, Qt::white);
        add.title = u"Add an option"_s;
        add.chevron = false;
        if (!m_busy)
            add.onTap = [this] { addOption(); };
        auto *addRow = new SettingsRow(add);
        addRow->setObjectName(u"poll-add-option"_s);
        addRow->setAccessibleName(u"Add an option"_s);
        addRow->setEnabled(!m_busy);
        rows.append(addRow);
    }
    SettingsSection::Options section;
    section.title = u"Poll options"_s;
    section.footer = footerFor(int(m_options.size()));
    swapSection(m_column, m_optionsSection, new SettingsSection(section, rows), 2);
    // Only a widget that moved into the new section gets the focus back; one in the question field
    // or left behind in the old section is not touched.
    if (focused && m_optionsSection->isAncestorOf(focused))
        focused->setFocus();
}

void NewPollScreen::setAnonymous(bool on)
{
    if (m_busy)
        return;
    m_anonymous = on;
    rebuildSettings();
}

void NewPollScreen::setMultiple(bool on)
{
    if (m_busy)
        return;
    m_multiple = on;
    rebuildSettings();
}

// Makes both switches anew from m_anonymous and m_multiple, so those members must be set before
// the call. While posting, the switches get no callback and cannot change the values.
void NewPollScreen::rebuildSettings()
{
    // Takes the setter as a member pointer, so both rows share the same code and differ only in
    // title, key, value and setter.
    auto row = [this](const QString &title, const QString &key, bool value,
                      void (NewPollScreen::*set)(bool)) {
        SettingsSwitchRow::Options options;
        options.title = title;
        options.value = value;
        if (!m_busy)
            options.onChanged = [this, set](bool on) { (this->*set)(on); };
        auto *made = new SettingsSwitchRow(options);
        made->setObjectName(key);
        made->setAccessibleName(title);
        return made;
    };
    SettingsSection::Options section;
    section.title = u"Settings"_s;
    section.footer = u"These cannot be changed once the poll is posted."_s;
    auto *made = new SettingsSection(
        section, {row(u"Anonymous voting"_s, u"poll-anonymous"_s, m_anonymous, &NewPollScreen::setAnonymous),
                  row(u"Multiple answers"_s, u"poll-multiple"_s, m_multiple, &NewPollScreen::setMultiple)});
    // After the options' error line.
    swapSection(m_column, m_settingsSection, made, m_column->indexOf(m_optionsErrorLabel) + 1);
}

// An unset error clears its line and hides it, so this call both shows and removes messages.
void NewPollScreen::showErrors()
{
    m_questionErrorLabel->setText(m_questionError.value_or(QString()));
    m_questionErrorLabel->setVisible(m_questionError.has_value());
    m_optionsErrorLabel->setText(m_optionsError.value_or(QString()));
    m_optionsErrorLabel->setVisible(m_optionsError.has_value());
}

// Posts the poll once. Success closes the page with m_busy still set, so no second post can start
// while it goes away; a failure falls through to the unlocking at the end, with the entries kept.
QCoro::Task<> NewPollScreen::post()
{
    if (m_busy || !ready() || !m_store)
        co_return;
    m_busy = true;
    m_questionError.reset();
    m_optionsError.reset();
    // Messages from an earlier attempt vanish before the new one starts, and the three rebuilds
    // then pick up m_busy and lock the controls.
    showErrors();
    rebuildCheck();
    rebuildOptions();
    rebuildSettings();
    try {
        // The texts are read before the wait begins, so typing during it does not change what is
        // posted.
        co_await whileAlive(this, m_store->postPoll(m_chatId, m_question->text().trimmed(), filledOptions(),
                                                    m_anonymous, m_multiple, m_topicId));
        AttachPage::close(this);
        co_return;
    } catch (const OwnerGone &) {
        // Must not reach the catch-all or the lines after it, which use members of the page.
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const std::optional<QString> server = ServerFailure::messageOf(error);
        // Only a server message with this code belongs under the question. Anything else goes
        // under the options, with a fixed text when the server gave none.
        if (server && ServerFailure::codeOf(error) == u"invalid_question"_s)
            m_questionError = server;
        else
            m_optionsError = server.value_or(u"Couldn't post the poll. Check your connection."_s);
    }
    // Cleared before the rebuilds, which read it to decide whether the controls work again.
    m_busy = false;
    showErrors();
    rebuildCheck();
    rebuildOptions();
    rebuildSettings();
}
