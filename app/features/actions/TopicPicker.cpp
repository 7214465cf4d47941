/*
 * Builds a dialog that loads a chat's topics from the store and lets the user pick one. The
 * constructor sets up a heading, a state label and an empty row layout, then starts the load; once
 * there are topics to show, the label gives way to one button per topic, and on failure or an
 * empty list it carries the message. A click stores the topic and accepts the dialog, and the
 * coroutine that opened it hands the topic to its caller. Closing without a click yields none.
 */
#include "features/actions/TopicPicker.h"

#include "core/Async.h"
#include "services/chats/ChatsStore.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

TopicPicker::TopicPicker(QWidget *context, ChatsStore *store, const Chat &chat)
    : QDialog(context ? context->window() : nullptr), m_store(store), m_chat(chat)
{
    setObjectName(QStringLiteral("forward-topic-sheet"));
    const QString title = QStringLiteral("Forward to a topic in ") + chat.title();
    setWindowTitle(title);
    setAccessibleName(title);
    setStyleSheet(DialogStyle::sheet());
    setMinimumWidth(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    auto *heading = new QLabel(title, this);
    // A chat title is free text: left on automatic detection, the label could render one that
    // contains tags as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(AppTheme::font(16, QFont::Bold));
    heading->setContentsMargins(16, 4, 16, 8);
    layout->addWidget(heading);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("forward-topic-state"));
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setContentsMargins(16, 18, 16, 18);
    m_state->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
    layout->addWidget(m_state);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    layout->addLayout(m_rows);
    showState(QStringLiteral("Loading…"));
    // Started last because a QCoro task runs at once up to its first suspension: if the load
    // finishes without suspending, showTopics() runs inside this call and needs m_state and
    // m_rows.
    runDetached(load(), QStringLiteral("forward"), QStringLiteral("topics failed"));
}

QCoro::Task<std::optional<Topic>> TopicPicker::pick(QWidget *context, ChatsStore *store, Chat chat)
{
    auto *picker = new TopicPicker(context, store, chat);
    std::optional<Topic> chosen;
    // The choice is copied out while the picker still exists, so the result doesn't depend on its
    // lifetime after run(). The reference to chosen holds because this frame waits in run() below.
    connect(picker, &QDialog::finished, picker, [&chosen, picker] { chosen = picker->chosen(); });
    co_await SheetDialog::run(picker);
    co_return chosen;
}

QStringList TopicPicker::shownIds() const
{
    QStringList ids;
    for (const Topic &topic : m_shown)
        ids.append(topic.id);
    return ids;
}

QCoro::Task<> TopicPicker::load()
{
    if (!m_store)
        co_return;
    const Settled<void> done = co_await settleWhileAlive(this, m_store->loadTopics(m_chat->id));
    if (!done.ok()) {
        showState(QStringLiteral("Couldn't load the topics."));
        co_return;
    }
    showTopics();
}

void TopicPicker::showTopics()
{
    const bool manages = m_chat.hasRight(QStringLiteral("manage_topics"));
    m_shown.clear();
    for (const Topic &topic : m_store ? m_store->topicsOf(m_chat->id) : QList<Topic>()) {
        // Of one open and one closed topic, a user without manage_topics gets one row and a
        // manager two.
        if (!topic.closed || manages)
            m_shown.append(topic);
    }
    if (m_shown.isEmpty()) {
        showState(QStringLiteral("No topics to post in"));
        return;
    }
    m_state->hide();
    const AppColors &c = colors();
    for (const Topic &topic : std::as_const(m_shown)) {
        auto *row = new QPushButton(topic.label(), this);
        row->setObjectName(QStringLiteral("forward-topic-") + topic.id);
        row->setAccessibleName(topic.title);
        row->setMinimumHeight(44);
        row->setStyleSheet(AppTheme::scaled(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: 10px 16px;"
                           " font-size: 15px; color: %1; background: transparent; }"
                           "QPushButton:hover, QPushButton:focus { background: %2; }")
                .arg(c.text.name(), c.surface.name())));
        // The topic is captured by value, so a row doesn't depend on m_shown. m_chosen must be set
        // before accept(), which emits finished and makes pick() read it.
        connect(row, &QPushButton::clicked, this, [this, topic] {
            m_chosen = topic;
            accept();
        });
        m_rows->addWidget(row);
    }
    // The rows are the only push buttons made here, so the first one found is the top topic.
    if (auto *first = findChild<QPushButton *>())
        first->setFocus();
    adjustSize();
}

void TopicPicker::showState(const QString &text)
{
    m_state->setText(text);
    m_state->setAccessibleName(text);
    m_state->show();
}
