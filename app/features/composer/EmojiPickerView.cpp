/*
 * Builds the picker as a bar of category buttons over a grid that reads an EmojiPickerModel. A
 * click on a category goes through showCategory, which switches the model and then brings the
 * buttons, icons, indicator, scroll position and hint into line with it. An emoji leaves through
 * the chosen signal, from the grid or from the tone menu, and storing it as recent is left to
 * whoever listens. The skin tone lives in ScreenConfig behind two static methods, while each
 * view's model and tone button have to be told of a change separately. The bar is built before the
 * model, so what can run early checks m_model for null.
 */
#include "features/composer/EmojiPickerView.h"

#include "core/text/EmojiGroups.h"
#include "features/composer/EmojiCellDelegate.h"
#include "models/EmojiPickerModel.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/emoji/NotoEmoji.h"
#include "widgets/frame/EdgeLineBar.h"
#include "widgets/frame/TileGrid.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPropertyAnimation>

#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPickerColumns = 8;
constexpr int kCellHeight = 40;
const QString kToneKey = u"emoji_tone"_s;
const QString kToneHand = u"👋"_s;

// 44 device pixels at a ratio of 2 make 22 logical ones, the icon size the buttons ask for. The
// emoji is painted 20 wide with a margin of 1 on each side, in logical units because the ratio is
// set before the painter opens.
QIcon emojiIcon(const QString &emoji)
{
    QPixmap pixmap(QSize(44, 44));
    pixmap.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels, so it has to be cleared before the emoji is painted
    // over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    NotoEmoji::paint(&painter, QRectF(1, 1, 20, 20), emoji);
    return QIcon(pixmap);
}

// With a sliding indicator of its own the bar's buttons draw none.
QString categoryStyle(bool ownIndicator)
{
    // The transparent bottom border keeps its 2 pixels on an unchecked button, so checking one
    // changes a colour and not the layout.
    return QStringLiteral("QToolButton { border: none; border-bottom: 2px solid transparent; padding: 4px;"
                          " background: transparent; }"
                          "QToolButton:checked { border-bottom: 2px solid %1; }"
                          "QToolButton:focus { background: %2; border-radius: 4px; }")
        .arg(ownIndicator ? u"transparent"_s : colors().accent.name(), colors().divider.name());
}

// A line icon for a category, by the group it shows.
QString categoryIconName(int category)
{
    // Category 0 is the recently used one and has its own icon. The others are matched by how
    // their title begins, so a title such as "Food & Drink" gives the coffee icon; a title that
    // matches no row falls back to the emoji icon.
    if (category <= 0)
        return u"clock"_s;
    static const QList<std::pair<QString, QString>> byTitle{
        {u"Smileys"_s, u"emoji"_s},      {u"People"_s, u"person"_s},   {u"Animals"_s, u"paw"_s},
        {u"Food"_s, u"coffee"_s},        {u"Travel"_s, u"airplane"_s}, {u"Activities"_s, u"sparkle"_s},
        {u"Objects"_s, u"headphones"_s}, {u"Symbols"_s, u"heart"_s},   {u"Flags"_s, u"flag"_s}};
    const QString title = EmojiPickerModel::categoryTitle(category);
    for (const auto &[start, icon] : byTitle)
        if (title.startsWith(start))
            return icon;
    return u"emoji"_s;
}

constexpr int kIndicatorHeight = 2;
constexpr int kIndicatorMs = 300;

} // namespace

EmojiPickerView::EmojiPickerView(const Options &options, const QStringList &recent, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"emoji-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(categoryBar(options));

    m_recentHint = new QLabel(options.noRecentsText, this);
    m_recentHint->setObjectName(u"emoji-recent-hint"_s);
    m_recentHint->setFont(AppTheme::font(13));
    m_recentHint->setAlignment(Qt::AlignCenter);
    m_recentHint->setContentsMargins(8, 16, 8, 16);
    m_recentHint->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    // In place of the grid, it takes the grid's room.
    column->addWidget(m_recentHint, 1);

    m_model = new EmojiPickerModel(this);
    m_model->setTone(preferredTone());
    m_model->setRecent(recent);
    m_grid = new QListView(this);
    m_grid->setObjectName(u"emoji-grid"_s);
    m_grid->setAccessibleName(u"Emoji"_s);
    m_grid->setModel(m_model);
    auto *cells = new EmojiCellDelegate(m_grid);
    cells->setEmojiSize(options.emojiSize);
    m_grid->setItemDelegate(cells);
    PaintedRows::attach(m_grid);
    TileGrid::setUp(m_grid);
    m_grid->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Resize and context menu events of a scroll area arrive at its viewport, so the filter goes
    // there and not on the grid itself.
    m_grid->viewport()->installEventFilter(this);
    column->addWidget(m_grid, 1);
    // A cell without an emoji gives an empty string, and choosing it sends nothing.
    const auto choose = [this](const QModelIndex &index) {
        const QString emoji = index.data(EmojiPickerModel::EmojiRole).toString();
        if (!emoji.isEmpty())
            emit chosen(emoji);
    };
    onItemChosen(m_grid, this, choose);
    // It opens on the recently used ones, with a hint while there are none.
    showCategory(0);
}

// Runs before m_model exists, so it takes categories from the model's static methods. Buttons are
// appended in category order: the index in m_categoryButtons is the category number, which the
// checking, tinting and indicator code rely on.
QWidget *EmojiPickerView::categoryBar(const Options &options)
{
    QWidget *bar = EdgeLineBar::make(this, u"emoji-categories"_s, EdgeLineBar::Edge::Bottom);
    if (options.barHeight > 0)
        bar->setFixedHeight(options.barHeight);
    // Kept as a member because tintCategoryIcons needs it long after the options are gone. With
    // line icons the loop below sets no icon; the first showCategory call does that through
    // tintCategoryIcons.
    m_lineIcons = options.lineIcons;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 0);
    row->setSpacing(0);
    for (int category = 0; category < EmojiPickerModel::categoryCount(); ++category) {
        auto *button = new QToolButton(bar);
        button->setObjectName(u"emoji-category-%1"_s.arg(category));
        button->setCheckable(true);
        button->setToolTip(EmojiPickerModel::categoryTitle(category));
        button->setAccessibleName(EmojiPickerModel::categoryTitle(category));
        CheckButtonAccessible::adopt(button, true);
        if (!m_lineIcons)
            button->setIcon(category == 0 ? Icons::icon(u"clock"_s, colors().textMuted)
                                          : emojiIcon(EmojiPickerModel::categoryEmoji(category)));
        button->setIconSize(QSize(22, 22));
        button->setStyleSheet(categoryStyle(options.slidingIndicator));
        connect(button, &QToolButton::clicked, this, [this, category] { showCategory(category); });
        row->addWidget(button);
        m_categoryButtons.append(button);
    }
    // The icons are pictures in the theme's colours, which a theme change
    // does not carry: they are drawn again in the new ones.
    if (m_lineIcons)
        connect(&AppTheme::instance(), &AppTheme::changed, this, &EmojiPickerView::tintCategoryIcons);
    // The stretch takes the spare width, which keeps the categories together at one end and the
    // tone and delete buttons at the other.
    row->addStretch();
    m_tone = new QToolButton(bar);
    m_tone->setObjectName(u"emoji-tone"_s);
    m_tone->setToolTip(u"Skin tone"_s);
    m_tone->setAccessibleName(u"Skin tone"_s);
    m_tone->setAutoRaise(true);
    m_tone->setIconSize(QSize(22, 22));
    m_tone->setIcon(emojiIcon(EmojiGroups::toned(kToneHand, preferredTone())));
    // An empty index tells offerTones that no emoji is meant. The menu opens at the button's lower
    // left corner.
    connect(m_tone, &QToolButton::clicked, this,
            [this] { offerTones({}, m_tone->mapToGlobal(QPoint(0, m_tone->height()))); });
    row->addWidget(m_tone);
    if (options.backspace) {
        auto *backspace = new QToolButton(bar);
        backspace->setObjectName(u"emoji-backspace"_s);
        backspace->setAccessibleName(u"Delete"_s);
        backspace->setToolTip(u"Delete"_s);
        backspace->setAutoRaise(true);
        backspace->setText(u"⌫"_s);
        backspace->setStyleSheet(AppTheme::scaled(
            u"QToolButton { color: %1; font-size: 18px; }"_s.arg(colors().textMuted.name())));
        connect(backspace, &QToolButton::clicked, this, &EmojiPickerView::backspacePressed);
        row->addWidget(backspace);
    }
    // The indicator is a child of the bar but not in its layout, so placeIndicator alone sets its
    // geometry. It lets the mouse through, or it would take clicks from the button it covers.
    if (options.slidingIndicator) {
        m_indicator = new QWidget(bar);
        m_indicator->setObjectName(u"emoji-category-indicator"_s);
        m_indicator->setAttribute(Qt::WA_StyledBackground);
        m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_indicator->setStyleSheet(u"background: %1;"_s.arg(colors().accent.name()));
        m_indicatorMove = new QPropertyAnimation(m_indicator, "geometry", this);
        m_indicatorMove->setDuration(kIndicatorMs);
        m_indicatorMove->setEasingCurve(QEasingCurve::OutCubic);
        // It follows its button when the bar's layout moves it, without sliding.
        for (QToolButton *button : std::as_const(m_categoryButtons))
            button->installEventFilter(this);
    }
    return bar;
}

// Puts the indicator under the button of the model's category, along the bar's bottom edge. For a
// button at x 34 and 30 wide in a bar 36 high, the target is x 34, y 34, 30 by 2. Without an
// indicator, a model or a button for the category it does nothing.
void EmojiPickerView::placeIndicator(bool animate)
{
    const int category = m_model ? m_model->category() : -1;
    if (!m_indicator || category < 0 || category >= m_categoryButtons.size())
        return;
    const QToolButton *button = m_categoryButtons.at(category);
    const QWidget *bar = m_indicator->parentWidget();
    const QRect target(button->x(), bar->height() - kIndicatorHeight, button->width(), kIndicatorHeight);
    m_indicator->raise();
    // The bar laid out again while it slides: it slides on to where its
    // button stands now.
    if (!animate && m_indicatorMove->state() == QAbstractAnimation::Running) {
        m_indicatorMove->setEndValue(target);
        return;
    }
    // Stopped first, since a running animation would overwrite a geometry set here. Stopping
    // leaves the indicator where it is, so a new slide starts from the middle of the old one
    // without a jump.
    m_indicatorMove->stop();
    // A jump replaces the slide when nobody would see it, as before the picker is first shown,
    // when animations are turned off, or when the indicator is already in place.
    if (!animate || SkeletonList::animationsDisabled() || !m_indicator->isVisible() ||
        m_indicator->geometry() == target) {
        m_indicator->setGeometry(target);
        return;
    }
    m_indicatorMove->setStartValue(m_indicator->geometry());
    m_indicatorMove->setEndValue(target);
    m_indicatorMove->start();
}

void EmojiPickerView::tintCategoryIcons()
{
    if (!m_lineIcons)
        return;
    const AppColors &c = colors();
    // The colour depends on the model's category, so this has to run after setCategory as well as
    // on a theme change.
    for (int i = 0; i < m_categoryButtons.size(); ++i)
        m_categoryButtons.at(i)->setIcon(
            Icons::icon(categoryIconName(i), i == m_model->category() ? c.accent : c.textMuted));
}

// Needs the model, grid, hint and buttons, which is why the constructor calls it last. A held
// recent list goes in first, while the view is changing anyway; clicking the recent category again
// therefore brings it up to date too.
void EmojiPickerView::showCategory(int category)
{
    if (m_pendingRecent)
        m_model->setRecent(*std::exchange(m_pendingRecent, std::nullopt));
    m_model->setCategory(category);
    // A click toggles a checkable button by itself, so clicking the current category would uncheck
    // it. Setting all of them from the model puts that right and leaves one checked at most.
    for (int i = 0; i < m_categoryButtons.size(); ++i)
        m_categoryButtons.at(i)->setChecked(i == m_model->category());
    tintCategoryIcons();
    placeIndicator(true);
    m_grid->scrollToTop();
    refreshRecentHint();
}

// While the recent category is shown the list waits for the next showCategory, and a later list
// replaces the waiting one. The hint waits as well: with no recent emoji it stays up until then.
void EmojiPickerView::setRecent(const QStringList &recent)
{
    if (m_model->category() == 0)
        m_pendingRecent = recent;
    else
        m_model->setRecent(recent);
}

// Works on its own copy of the list. Using c on [a, b, c] gives [c, a, b]: the old entry goes
// first, so there is no duplicate. A new emoji on a full list of 28 pushes out the last one.
QStringList EmojiPickerView::withUsed(QStringList recent, const QString &emoji)
{
    recent.removeAll(emoji);
    recent.prepend(emoji);
    while (recent.size() > kRecentKept)
        recent.removeLast();
    return recent;
}

// Exactly one of the hint and the grid is left visible, as both claim the same stretch of the
// column. It has to follow a change of category, since it reads the model's row count.
void EmojiPickerView::refreshRecentHint()
{
    const bool empty = m_model->category() == 0 && m_model->rowCount() == 0;
    m_recentHint->setVisible(empty);
    m_grid->setVisible(!empty);
}

void EmojiPickerView::offerTones(const QModelIndex &index, const QPoint &globalPos)
{
    // For an emoji: its six forms, the one chosen given and its tone kept
    // for the next ones; from the bar: the tone alone.
    const QString base = index.isValid() ? index.data(EmojiPickerModel::BaseEmojiRole).toString() : kToneHand;
    auto *menu = new QMenu(this);
    menu->setObjectName(u"emoji-tones"_s);
    // popup returns at once while the menu stays open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int tone = 0; tone <= 5; ++tone) {
        const QString form = EmojiGroups::toned(base, tone);
        QAction *action = menu->addAction(emojiIcon(form), tone == 0 ? u"Default"_s : u"Tone %1"_s.arg(tone));
        action->setCheckable(true);
        action->setChecked(tone == preferredTone());
        // The action keeps copies of the tone and the form, and just whether there was an index:
        // an index is not meant to be held until a later click. The tone is stored and shown
        // before chosen goes out, so a listener finds it already in force.
        connect(action, &QAction::triggered, this, [this, tone, form, typed = index.isValid()] {
            setPreferredTone(tone);
            m_model->setTone(tone);
            m_tone->setIcon(emojiIcon(EmojiGroups::toned(kToneHand, tone)));
            if (typed)
                emit chosen(form);
        });
    }
    menu->popup(globalPos);
}

bool EmojiPickerView::eventFilter(QObject *watched, QEvent *event)
{
    // Reacts to the chosen category's button alone. A watched object that is no tool button casts
    // to null and gives index -1, and placeIndicator turns away a negative category.
    if (m_indicator && m_model && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        m_categoryButtons.indexOf(qobject_cast<QToolButton *>(watched)) == m_model->category())
        placeIndicator(false);
    if (watched == m_grid->viewport()) {
        if (event->type() == QEvent::Resize) {
            // Whole division keeps eight cells within the width: 400 gives cells 50 wide. Below
            // 192 the minimum of 24 applies, and fewer than eight fit in a row.
            const int width = m_grid->viewport()->width();
            m_grid->setGridSize(QSize(std::max(24, width / kPickerColumns), kCellHeight));
        } else if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            // From the keyboard the menu is for the emoji the keyboard is on.
            const bool keyboard = menuEvent->reason() == QContextMenuEvent::Keyboard;
            // Both the event's position and visualRect are in viewport coordinates, so either can
            // be mapped to the screen through the viewport below. An emoji without tones falls
            // through to the default handling.
            const QModelIndex index = keyboard ? m_grid->currentIndex() : m_grid->indexAt(menuEvent->pos());
            if (index.isValid() && index.data(EmojiPickerModel::TakesToneRole).toBool()) {
                const QPoint at = keyboard ? m_grid->visualRect(index).bottomLeft() : menuEvent->pos();
                offerTones(index, m_grid->viewport()->mapToGlobal(at));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Stored text that is no number reads as 0, and a number out of range is pulled in, so "9" gives
// 5. Callers can rely on 0 to 5.
int EmojiPickerView::preferredTone()
{
    const QStringList stored = ScreenConfig::readList(kToneKey);
    const int tone = stored.isEmpty() ? 0 : stored.first().toInt();
    return std::clamp(tone, 0, 5);
}

// Writes the setting and nothing else. A view that is open takes the new tone through its model's
// setTone and a new tone icon, as offerTones does for its own.
void EmojiPickerView::setPreferredTone(int tone)
{
    ScreenConfig::write(kToneKey, QStringList{QString::number(std::clamp(tone, 0, 5))},
                        QStringLiteral("composer"));
}
