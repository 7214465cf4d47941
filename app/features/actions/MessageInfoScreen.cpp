/*
 * Shows when a message was sent and edited and, in direct chats and groups, who read it. The
 * constructor either starts the readers' request or draws once with the state left at None.
 * loadNow moves the state through Loading to Loaded or Failed, and rebuild makes the whole page
 * anew from the members after each step. No widget is updated in place, so the members must be set
 * before rebuild runs.
 */
#include "features/actions/MessageInfoScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/actions/MessageActions.h"
#include "features/viewers/ViewerSpinner.h"
#include "models/ChatRowTexts.h"
#include "services/session/SessionService.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// A missing time and one that does not parse both end as an invalid QDateTime and show as a dash;
// valid times are converted to local time.
QString when(const std::optional<QString> &time)
{
    const QDateTime parsed = time ? QDateTime::fromString(*time, Qt::ISODateWithMs) : QDateTime();
    return parsed.isValid() ? exactDateTime(parsed.toLocalTime()) : QStringLiteral("—");
}

QLabel *text(const QString &value, const QColor &color, int size, QWidget *parent = nullptr)
{
    auto *label = new QLabel(value, parent);
    // QLabel would otherwise guess the format, and a name containing markup such as "<b>" would be
    // rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(size)));
    return label;
}

// An icon, a title and an optional second line.
QWidget *row(const QString &icon, const QColor &tint, const QString &title, const QString &subtitle,
             QWidget *leading = nullptr)
{
    // Created without a parent; the row gets one when the caller adds it to a layout of the page.
    auto *widget = new QWidget;
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(14);
    // A leading widget takes the icon's place. With neither, the row starts with its texts.
    if (leading) {
        line->addWidget(leading);
    } else if (!icon.isEmpty()) {
        auto *mark = new QLabel;
        mark->setPixmap(Icons::pixmap(icon, 22, tint, widget->devicePixelRatioF()));
        line->addWidget(mark);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, colors().text, 15));
    if (!subtitle.isEmpty())
        texts->addWidget(text(subtitle, colors().textMuted, 13));
    // The stretch gives the texts all spare width, which pushes anything added later, such as the
    // "Retry" button, to the right end.
    line->addLayout(texts, 1);
    // Joins both lines for screen readers, as in "Sent, " followed by the time.
    widget->setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    return widget;
}

} // namespace

MessageInfoScreen::MessageInfoScreen(ChatsStore *store, const Chat &chat, const Message &message, bool read,
                                     QWidget *parent)
    : HomePage(QStringLiteral("Message info"), parent), m_store(store), m_chat(chat), m_message(message),
      m_read(read)
{
    setObjectName(QStringLiteral("message-info-screen"));
    setAccessibleName(QStringLiteral("Message info"));
    // The age limit is judged once, when the screen opens. If readers are not offered, the state
    // stays None and no request is made.
    if (MessageActions::readersOffered(chat, message, QDateTime::currentDateTime()))
        load();
    else
        rebuild();
}

// Returns without waiting for the answer; the outcome reaches the page through m_state and
// rebuild.
void MessageInfoScreen::load()
{
    runDetached(loadNow(), QStringLiteral("message info"), QStringLiteral("readers failed"));
}

QCoro::Task<> MessageInfoScreen::loadNow()
{
    // Each call takes a new number. If a second call makes it 2 while the first still waits, the
    // first finds 1 != 2 on waking and leaves the newer state alone.
    const quint64 request = ++m_request;
    m_state = State::Loading;
    // Drawn before the wait, so that the spinner shows while the request runs.
    rebuild();
    if (!m_store)
        co_return;
    const Settled<ChatsStore::Readers> answer =
        co_await settleWhileAlive(this, m_store->seenBy(m_chat->id, m_message->id));
    if (request != m_request)
        co_return; // a retry replaced it
    if (answer.ok()) {
        m_readers = *answer.value;
        m_state = State::Loaded;
    } else {
        // A refusal from the server is shown in its own words; any other error gets the general
        // text.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(answer.error);
        m_failure = refusal ? refusal->message : QStringLiteral("Couldn't load who read it.");
        m_state = State::Failed;
    }
    rebuild();
}

void MessageInfoScreen::rebuild()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("message-info"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the viewport's width, so long texts wrap to it.
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);
    const AppColors &c = colors();
    column->addWidget(
        row(QStringLiteral("clock"), c.textMuted, QStringLiteral("Sent"), when(m_message->createdAt)));
    if (m_message.extra().editedAt)
        column->addWidget(row(QStringLiteral("pencil"), c.textMuted, QStringLiteral("Edited"),
                              when(m_message.extra().editedAt)));
    // Chats of other types get only the times, without a read section.
    const QString &type = m_chat->type;
    if (type == QLatin1String("group") || type == QLatin1String("direct"))
        addReadSection(column);
    // Keeps the rows at the top when they do not fill the page.
    column->addStretch(1);
    scroll->setWidget(page);
    setBody(scroll);
}

void MessageInfoScreen::addReadSection(QVBoxLayout *column)
{
    const AppColors &c = colors();
    const bool direct = m_chat->type == QLatin1String("direct");
    // The small title: 14 px, medium weight.
    QLabel *header = text(direct ? QStringLiteral("Read") : QStringLiteral("Read by"), c.accent, 14);
    header->setFont(AppTheme::font(14, QFont::Medium));
    header->setContentsMargins(16, 14, 16, 4);
    column->addWidget(header);
    // The tick follows m_read, which the caller supplied, and not the readers' answer.
    const QString tick = m_read ? QStringLiteral("double-check") : QStringLiteral("check");
    switch (m_state) {
    case State::None: {
        // No names are known in this state, so a group can only say "someone", while in a direct
        // chat "Read" is enough.
        const QString said = m_read ? (direct ? QStringLiteral("Read") : QStringLiteral("Read by someone"))
                                    : QStringLiteral("Not read yet");
        column->addWidget(row(tick, c.textMuted, said, QString()));
        QLabel *note =
            text(direct ? QStringLiteral("Read times are kept for a week.")
                        : QStringLiteral("Who read it is shown for a week, in groups of up to 100."),
                 c.textMuted, 12);
        note->setContentsMargins(16, 4, 16, 4);
        column->addWidget(note);
        return;
    }
    case State::Loading: {
        auto *spinner = new ViewerSpinner(28, c.accent);
        spinner->setObjectName(QStringLiteral("message-info-loading"));
        spinner->setAccessibleName(QStringLiteral("Loading"));
        // Equal stretches on both sides centre the spinner.
        auto *holder = new QHBoxLayout;
        holder->setContentsMargins(0, 16, 0, 16);
        holder->addStretch(1);
        holder->addWidget(spinner);
        holder->addStretch(1);
        column->addLayout(holder);
        return;
    }
    case State::Failed: {
        QWidget *error = row(QStringLiteral("error"), c.danger, m_failure, QString());
        error->setObjectName(QStringLiteral("message-info-error"));
        auto *retry = new QPushButton(QStringLiteral("Retry"), error);
        retry->setObjectName(QStringLiteral("message-info-retry"));
        retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; }")
                                 .arg(c.accent.name()));
        // The cast depends on row() giving its widget a QHBoxLayout; changing the layout there
        // means changing this line too.
        static_cast<QHBoxLayout *>(error->layout())->addWidget(retry);
        // row() draws its title in the normal text colour, so the failure text is recoloured here.
        // The icon's label is recognised by its pixmap and skipped.
        for (QLabel *label : error->findChildren<QLabel *>())
            if (label->pixmap().isNull())
                label->setStyleSheet(
                    AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(c.danger.name())));
        connect(retry, &QPushButton::clicked, this, &MessageInfoScreen::load);
        column->addWidget(error);
        return;
    }
    // The other states have returned by now, so everything below the switch can rely on m_readers
    // being filled.
    case State::Loaded:
        break;
    }
    // An anonymous reader alone is enough to make the list count as not empty.
    if (m_readers.users.isEmpty() && !m_readers.anonymousReaders) {
        QWidget *empty = row(
            tick, c.textMuted,
            m_read && direct ? QStringLiteral("Read") : QStringLiteral("Nobody has read it yet"), QString());
        empty->setObjectName(QStringLiteral("message-info-empty"));
        column->addWidget(empty);
        return;
    }
    for (const PublicUser &user : m_readers.users) {
        // A reader without a recorded time is still listed, with "Read" in place of the time.
        const auto at = m_readers.readAt.constFind(user.id);
        const QString time =
            at != m_readers.readAt.cend() ? exactDateTime(at->toLocalTime()) : QStringLiteral("Read");
        auto *avatar = new ChatAvatar(ChatRowTexts::avatarForUser(user), 20);
        QWidget *reader = row(QString(), c.textMuted, MessageActions::userLabel(user), time, avatar);
        // The user id in the object name tells the reader rows apart.
        reader->setObjectName(QStringLiteral("message-info-reader-") + user.id);
        column->addWidget(reader);
    }
    // A single row after the named readers stands for anonymous reading and gives neither name nor
    // time.
    if (m_readers.anonymousReaders)
        column->addWidget(row(QStringLiteral("eye-off"), c.textMuted, QStringLiteral("An anonymous admin"),
                              QStringLiteral("Read it, and is not named anywhere.")));
}
