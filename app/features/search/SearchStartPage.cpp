/*
 * Lays out the page for an empty query: a strip of people taken from the chats, and below it the
 * recent searches. show() throws the former page away and builds a new one from its arguments, so
 * nothing has to be updated in place. Clicks leave as signals; SearchScreen acts on them and calls
 * show() again from its refresh() when the data have changed. The lambdas hold copies, because the
 * lists given to show() need not outlive the call.
 */
#include "features/search/SearchStartPage.h"

#include "core/text/TimeTexts.h"
#include "features/home/HomePage.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace SearchStartParts {

// For a direct chat the id is that of the other person, the same id a remembered person is stored
// under, and the name colour is theirs too. Without a peer, or for a group or channel, the chat's
// own id is used and no colour.
AvatarSpec chatLook(const Chat &chat)
{
    const bool direct = chat.kind() == ChatKind::Direct && chat->peer;
    return {chat.displayAvatarUrl(), chat.title(), direct ? chat->peer->id : chat->id,
            direct ? chat->peer->nameColor : std::nullopt, chat->isService};
}

QLabel *label(const QString &text, int size, int weight, const QColor &color, QWidget *parent)
{
    auto *shown = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render a title that looks like HTML as
    // rich text.
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(AppTheme::font(size, weight));
    shown->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return shown;
}

// A flat push button that holds a layout of its own (avatar and texts) and
// is reached by Tab and pressed by Space or Enter.
QPushButton *rowButton(const QString &name, const QString &accessible, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; text-align: left; background: transparent; }"
                       "QPushButton:hover, QPushButton:focus { background: %1; }")
            .arg(colors().divider.name()));
    return button;
}

} // namespace SearchStartParts

SearchStartPage::SearchStartPage(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("search-start"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Picks direct chats that are not service chats, orders them and keeps the first kPeople; mid()
// returns the whole list if it is shorter. Ann at 10:00, Saved messages, Cy without activity and
// Bob at 12:00 come out as Saved messages, Bob, Ann, Cy.
QList<Chat> SearchStartPage::people(const QList<Chat> &chats)
{
    QList<Chat> kept;
    for (const Chat &chat : chats)
        if (chat.kind() == ChatKind::Direct && !chat->isService)
            kept.append(chat);
    std::stable_sort(kept.begin(), kept.end(), [](const Chat &a, const Chat &b) {
        if (a->isSavedMessages != b->isSavedMessages)
            return a->isSavedMessages;
        const std::optional<QDateTime> ta = a.rowActivity();
        const std::optional<QDateTime> tb = b.rowActivity();
        if (ta && tb)
            return *ta > *tb;
        // A chat with activity comes before one without. If neither has any, the answer is false
        // both ways, which makes them equal, as sorting requires, and the stable sort keeps their
        // given order.
        return ta.has_value() && !tb.has_value();
    });
    return kept.mid(0, kPeople);
}

QString SearchStartPage::personLabel(const Chat &chat)
{
    if (chat->isSavedMessages)
        return QStringLiteral("Saved");
    const QString title = chat.title();
    const qsizetype blank = title.indexOf(QLatin1Char(' '));
    // Only the first word is shown: "Ann Lee" becomes "Ann". indexOf() gives -1 without a blank,
    // and the title then stays whole.
    return blank < 0 ? title : title.left(blank);
}

QWidget *SearchStartPage::peopleStrip(const QList<Chat> &people)
{
    using namespace SearchStartParts;
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("recent-people"));
    area->setAccessibleName(QStringLiteral("People"));
    area->setFixedHeight(84);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    for (const Chat &chat : people) {
        auto *item = rowButton(QStringLiteral("recent-person-") + chat->id, chat.title(), strip);
        // 72 wide less the margins of 4 on both sides leaves 64, the width the name is elided to
        // below. The height equals that of the area.
        item->setFixedSize(72, 84);
        auto *column = new QVBoxLayout(item);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(4);
        auto *avatar = new ChatAvatar(chatLook(chat), 26, item);
        // Mouse events pass through to the button, so a press on the avatar counts as a press on
        // the whole tile.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(avatar, 0, Qt::AlignHCenter);
        const QString text = personLabel(chat);
        // Made empty first, since the text has to be measured with the label's own font before it
        // is cut.
        QLabel *name = label(QString(), 12, QFont::Normal, colors().text, item);
        name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, 64));
        name->setAlignment(Qt::AlignHCenter);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(name);
        // This is the id of the chat, not of the person; SearchScreen passes it to pushThread().
        const QString id = chat->id;
        connect(item, &QPushButton::clicked, this, [this, id] { emit personOpened(id); });
        row->addWidget(item);
    }
    row->addStretch(1);
    area->setWidget(strip);
    return area;
}

QWidget *SearchStartPage::recentRow(const RecentSearch &entry, const std::optional<Chat> &chat)
{
    using namespace SearchStartParts;
    const AppColors &c = colors();
    const QString title = chat ? chat->title() : entry.title;
    auto *row = rowButton(QStringLiteral("recent-") + entry.id, title, nullptr);
    row->setFixedHeight(60);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 6, 8, 6);
    line->setSpacing(12);
    auto *avatar =
        new ChatAvatar(chat ? chatLook(*chat) : AvatarSpec{entry.avatarUrl, entry.title, entry.id}, 22, row);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new ElidedLabel(title, Qt::ElideRight, row);
    name->setFont(AppTheme::font(15, QFont::DemiBold));
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.text.name()));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    if (!entry.isUser()) {
        // With 120 stored, a known chat that counts 125 shows 125; a known chat without a count
        // falls back to 120.
        const qint64 count = chat && (*chat)->memberCount ? *(*chat)->memberCount : entry.memberCount;
        QLabel *members = label(memberCountLabel(count, entry.kind == QLatin1String("channel")), 13,
                                QFont::Normal, c.textMuted, row);
        members->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(members);
        row->setAccessibleDescription(members->text());
    }
    line->addLayout(texts, 1);
    // The tool button takes the click itself, so removing an entry does not open it as well.
    QToolButton *remove =
        HomePage::iconButton(QStringLiteral("close"), QStringLiteral("Remove from recent searches"),
                             QStringLiteral("recent-remove-") + entry.id, row);
    line->addWidget(remove);
    const QString id = entry.id;
    connect(remove, &QToolButton::clicked, this, [this, id] { emit recentRemoved(id); });
    connect(row, &QPushButton::clicked, this, [this, entry] { emit recentOpened(entry); });
    return row;
}

void SearchStartPage::show(const QList<Chat> &chats, const QList<RecentSearch> &recents,
                           const ChatLookup &chatById)
{
    using namespace SearchStartParts;
    const AppColors &c = colors();
    const QList<Chat> strip = people(chats);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("search-start-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // Only with neither people nor recent searches does one message fill the page. With people
    // alone, the heading stays and the "Nothing yet" text stands under it.
    if (strip.isEmpty() && recents.isEmpty()) {
        column->addWidget(new EmptyStateView(QStringLiteral(
            "Search for people, groups, channels and messages. What you open from search shows up here.")));
    } else {
        if (!strip.isEmpty()) {
            QLabel *title = label(QStringLiteral("People"), 13, QFont::DemiBold, c.textMuted, content);
            title->setContentsMargins(16, 4, 16, 4);
            column->addWidget(title);
            column->addWidget(peopleStrip(strip));
        }
        auto *head = new QHBoxLayout;
        head->setContentsMargins(16, 8, 8, 0);
        head->addWidget(label(QStringLiteral("Recent searches"), 13, QFont::DemiBold, c.textMuted, content),
                        1);
        if (!recents.isEmpty()) {
            auto *clear = new QPushButton(QStringLiteral("Clear"), content);
            clear->setObjectName(QStringLiteral("recent-clear"));
            clear->setAccessibleName(QStringLiteral("Clear recent searches"));
            clear->setFlat(true);
            clear->setCursor(Qt::PointingHandCursor);
            clear->setFont(AppTheme::font(13, QFont::DemiBold));
            clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                                     .arg(c.accent.name()));
            connect(clear, &QPushButton::clicked, this, &SearchStartPage::clearRequested);
            head->addWidget(clear);
        }
        column->addLayout(head);
        if (recents.isEmpty()) {
            QLabel *none =
                label(QStringLiteral("Nothing yet. People and chats you open from search show up here."), 14,
                      QFont::Normal, c.textMuted, content);
            none->setObjectName(QStringLiteral("recent-empty"));
            none->setWordWrap(true);
            none->setContentsMargins(16, 8, 16, 8);
            column->addWidget(none);
        }
        // An empty lookup must not be called, as std::function would throw; the rows then use the
        // stored values.
        for (const RecentSearch &entry : recents)
            column->addWidget(recentRow(entry, chatById ? chatById(entry.id) : std::nullopt));
    }
    // The content is stretched to the height of the page; this takes up the spare room and keeps
    // the rows at the top.
    column->addStretch(1);
    setWidget(content); // deletes the page shown before
    m_content = content;
}
