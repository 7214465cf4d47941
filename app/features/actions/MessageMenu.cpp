/*
 * Builds a popup menu from a MenuContent, places it in global coordinates and waits for the user's
 * answer. choose() drives it: construct, setPanelWidth(), capHeight(), move, show, then suspend
 * until finished(). A button's click goes through pick(), which stores a code and closes the menu;
 * the hide that follows emits finished() and wakes choose(). A dismissal takes the same path
 * without a stored code, so the answer is empty. The window is larger than the visible panel by
 * kShadow on each side, and the sizing and placing steps all account for that margin.
 */
#include "features/actions/MessageMenu.h"

#include "widgets/icons/Icons.h"
#include "widgets/popup/WindowShadows.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {
constexpr int kPanelWidth = 220;
constexpr int kSheetWidth = 360;
constexpr int kReactionCell = 36;
// Every icon of the panel, the "+" of the reactions included.
constexpr int kIconSize = 18;
// The panel's shadow: raised as far as a menu is above the window.
constexpr int kShadowBlur = 16;
constexpr int kShadowDrop = 4;
constexpr int kShadowAlpha = 70;
constexpr qreal kPanelRadius = 8;

// A frameless, see-through scroll area named so, without a sideways bar.
QScrollArea *bareScroll(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget grows to the viewport, which gives the trailing stretch of each layout
    // its room and lets the item buttons span the panel.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}
} // namespace

// Qt::Popup makes a press outside close the window, which ends in hideEvent(). The platform's own
// shadow is turned off because it would follow the window's rectangle, margin included, and not
// the panel.
MessageMenu::MessageMenu(const MessageActions::MenuContent &content, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("message-menu"));
    setAccessibleName(QStringLiteral("Message actions"));
    // The window is the panel and its shadow; only the panel is painted.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kShadow, kShadow, kShadow, kShadow);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("message-menu-panel"));
    outer->addWidget(m_panel);
    auto *shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, kShadowDrop);
    shadow->setColor(QColor(0, 0, 0, kShadowAlpha));
    m_panel->setGraphicsEffect(shadow);
    const AppColors &c = colors();
    setStyleSheet(AppTheme::scaled(
        QStringLiteral("#message-menu-panel { background: %1; border: 1px solid %2; border-radius: %6px; }"
                       "QToolButton { border: none; text-align: left; padding: 7px 12px; font-size: 14px;"
                       " color: %3; background: transparent; }"
                       "QToolButton:hover, QToolButton:focus { background: %4; }"
                       "QToolButton[danger=\"true\"] { color: %5; }")
            .arg(c.background.name(), c.divider.name(), c.text.name(), c.surface.name(), c.danger.name(),
                 QString::number(kPanelRadius))));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    // Without reactions there is no "+" either, even if moreReactions is set, since reactionRow()
    // adds it. m_reactions then stays null, which eventFilter() checks.
    if (!content.reactions.isEmpty()) {
        column->addWidget(reactionRow(content));
        auto *divider = new QFrame(m_panel);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name()));
        column->addWidget(divider);
    }
    // The items scroll when the menu is capped to the window.
    m_items = bareScroll(QStringLiteral("message-menu-items"), m_panel);
    auto *list = new QWidget(m_items);
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    for (const MessageActions::MenuItem &item : content.items) {
        auto *button = new QToolButton(list);
        button->setObjectName(item.key);
        button->setText(item.label);
        button->setAccessibleName(item.label);
        // The style sheet's danger selector reads this property. It has to be set before the
        // button is polished; a later change would not restyle the button by itself.
        button->setProperty("danger", item.danger);
        button->setProperty("code", item.code);
        // Danger wins over everything else. The amber tint needs both checked and the code "star";
        // any other checked item keeps the muted colour.
        const QColor tint = item.danger                                          ? c.danger
                            : item.checked && item.code == QLatin1String("star") ? QColor(0xF5A623)
                                                                                 : c.textMuted;
        button->setIcon(Icons::icon(item.icon, tint, kIconSize));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::StrongFocus);
        // The code is copied into the handler, because item only refers into the caller's content,
        // which need not live until the click.
        connect(button, &QToolButton::clicked, this, [this, code = item.code] { pick(code); });
        items->addWidget(button);
    }
    items->addStretch(1);
    m_items->setWidget(list);
    // Uncapped the menu is as tall as its items.
    m_items->setMinimumHeight(list->sizeHint().height());
    column->addWidget(m_items, 1);
}

// The buttons are direct children of the list in the order they were added, so the first one found
// is the top item. Without items the search widens to the whole menu and can land on a reaction;
// with no button at all the focus stays where it was.
void MessageMenu::focusFirstItem()
{
    // The first item, before the reactions: keys start where the eye does.
    QToolButton *first = m_items->widget()->findChild<QToolButton *>();
    if (!first)
        first = findChild<QToolButton *>();
    if (first)
        first->setFocus();
}

// The accessible name holds the full label throughout, so a second call with another width starts
// from the whole text and not from an already shortened one.
void MessageMenu::setPanelWidth(int width)
{
    m_panel->setFixedWidth(width);
    setFixedWidth(width + 2 * kShadow);
    // A long sender name would run past the panel's edge: its end gives way.
    for (QToolButton *button : m_items->widget()->findChildren<QToolButton *>()) {
        const QString label = button->accessibleName();
        button->setText(label);
        // The menu is not shown yet, so the style sheet's font and padding may not have been
        // applied; measuring before that would give the wrong width.
        button->ensurePolished();
        // The hint minus the text's own width is what icon, gap and padding take. With a width of
        // 220, a hint of 260 and a label of 200, those take 60 and leave 160 for the text.
        const int room =
            width - (button->sizeHint().width() - button->fontMetrics().horizontalAdvance(label));
        const QString shown = button->fontMetrics().elidedText(label, Qt::ElideRight, room);
        button->setText(shown);
        // Only a shortened label gets a tooltip; the empty string clears one left by an earlier,
        // narrower width.
        button->setToolTip(shown == label ? QString() : label);
    }
    adjustSize();
}

// maxHeight is for the panel alone, and the window gets both margins on top: a cap of 640 gives a
// window 664 high. A panel that already fits is left untouched.
void MessageMenu::capHeight(int maxHeight)
{
    if (m_panel->sizeHint().height() <= maxHeight)
        return;
    // With the full-height minimum still in place the list could not give way, and the fixed panel
    // height would have nothing to scroll.
    m_items->setMinimumHeight(0);
    m_panel->setFixedHeight(maxHeight);
    setFixedHeight(maxHeight + 2 * kShadow);
}

QWidget *MessageMenu::reactionRow(const MessageActions::MenuContent &content)
{
    // Scrolls sideways by wheel or keyboard; a bar would crowd the emoji.
    auto *scroll = bareScroll(QStringLiteral("reaction-row"), m_panel);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events arrive at the viewport and not at the scroll area itself, so that is where the
    // filter has to sit.
    scroll->viewport()->installEventFilter(this);
    m_reactions = scroll;
    auto *row = new QWidget(scroll);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(2, 0, 2, 4);
    line->setSpacing(0);
    int index = 0;
    for (const QString &emoji : content.reactions) {
        auto *button = new QToolButton(row);
        button->setObjectName(QStringLiteral("reaction-%1").arg(index++));
        button->setText(emoji);
        button->setAccessibleName(QStringLiteral("React with ") + emoji);
        // The row scrolls sideways when the emoji outrun the panel.
        button->setStyleSheet(
            AppTheme::scaled(QStringLiteral("QToolButton { font-size: 26px; padding: 0; }")));
        button->setFixedSize(kReactionCell, kReactionCell + 4);
        // The prefix lets reactions share the one string answer with the item codes: the text
        // after "react:" is the emoji. The "+" answers "react-more", without a colon, so the two
        // can be told apart.
        connect(button, &QToolButton::clicked, this,
                [this, emoji] { pick(QStringLiteral("react:") + emoji); });
        line->addWidget(button);
    }
    if (content.moreReactions) {
        auto *more = new QToolButton(row);
        more->setObjectName(QStringLiteral("reaction-more"));
        more->setToolTip(QStringLiteral("More reactions"));
        more->setAccessibleName(QStringLiteral("More reactions"));
        more->setIcon(Icons::icon(QStringLiteral("plus"), colors().textMuted, kIconSize));
        more->setIconSize(QSize(kIconSize, kIconSize));
        more->setFixedSize(kReactionCell, kReactionCell + 4);
        connect(more, &QToolButton::clicked, this, [this] { pick(QStringLiteral("react-more")); });
        line->addWidget(more);
    }
    line->addStretch(1);
    scroll->setWidget(row);
    scroll->setFixedHeight(row->sizeHint().height() + 6);
    return scroll;
}

void MessageMenu::pick(const QString &code)
{
    // Stored before close(), which hides the window at once: finished() is emitted within that
    // call, and its handler in choose() reads the code.
    m_chosen = code;
    close();
}

bool MessageMenu::eventFilter(QObject *watched, QEvent *event)
{
    // The row has no height to scroll: a plain wheel turns it sideways, so
    // the emoji past the edge and the "+" are in reach without a sideways
    // wheel. The bar itself takes a vertical turn as a sideways one.
    if (m_reactions && watched == m_reactions->viewport() && event->type() == QEvent::Wheel) {
        QCoreApplication::sendEvent(m_reactions->horizontalScrollBar(), event);
        // Consumed, or the scroll area would handle the same turn a second time.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void MessageMenu::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The shadow shows only where a compositor makes the window see-through;
    // elsewhere the window is the panel alone.
    QPainterPath panel;
    // The panel's outline in window coordinates, worked out again at each new size: in a window
    // 244 wide it runs from x = 12 to 232.
    panel.addRoundedRect(QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow), kPanelRadius,
                         kPanelRadius);
    WindowShadows::fit(this, panel);
}

// Each way of closing passes here, whether by pick(), Escape or a press outside, so a waiting
// choose() is woken with or without a choice.
void MessageMenu::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit finished();
}

// The content is taken by value so that it lives in the coroutine across the wait. The context is
// used only before the first suspension and may go afterwards.
QCoro::Task<std::optional<QString>> MessageMenu::choose(QWidget *context, MessageActions::MenuContent content,
                                                        std::optional<QPoint> at)
{
    QWidget *window = context->window();
    auto *menu = new MessageMenu(content, window);
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    // The sheet shrinks with a narrow window: an area 320 wide gives 320, one 900 wide gives 360.
    const int width = at ? kPanelWidth : std::min(kSheetWidth, area.width());
    menu->setPanelWidth(width);
    menu->capHeight(int(area.height() * 0.8));
    const QSize size = menu->panel()->size();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. An area from y = 100
    // with height 800 has bottom() 899; a panel 300 high then starts at 600 and ends flush with
    // the window.
    const QPoint corner =
        at ? MessageActions::menuPosition(*at, size, area)
           : QPoint(area.center().x() - size.width() / 2, area.bottom() + 1 - size.height());
    // The window reaches past the panel by its shadow.
    menu->move(corner - QPoint(kShadow, kShadow));
    // The menu is a child of the window and is deleted with it; the guard then reads null and the
    // deletion below is skipped.
    QPointer<MessageMenu> guard(menu);
    std::optional<QString> chosen;
    // Connected before the await makes its own connection, so the choice is copied before the
    // coroutine goes on.
    connect(menu, &MessageMenu::finished, menu, [&chosen, menu] { chosen = menu->chosen(); });
    menu->show();
    menu->focusFirstItem();
    co_await qCoro(menu, &MessageMenu::finished);
    // Deferred, because the coroutine may be running inside the menu's own finished() emission.
    if (guard)
        guard->deleteLater();
    co_return chosen;
}
