/*
 * Shows a dialog with two stacked pages, the emoji grid and a search, over a bar whose one button
 * switches between them. Both pages report to choose(), which updates the shared list of recents,
 * stores the emoji and accepts the dialog. pick() wraps this as a coroutine: it makes a new
 * picker, runs it as a sheet and answers with the stored emoji, or with nothing if the dialog was
 * rejected. The recents outlive each picker, so the next one starts from them.
 */
#include "features/actions/ReactionPicker.h"

#include "features/composer/EmojiPickerView.h"
#include "features/composer/EmojiSearchPicker.h"
#include "widgets/frame/EdgeLineBar.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int kPickerHeight = 320;
constexpr int kPickerWidth = 8 * 40 + 20;

// Kept while the app runs, apart from the composer's: what the user reacts
// with is not what they type.
QStringList &recentList()
{
    // Handed out by reference so that choose() can replace the list in place. It is not locked and
    // belongs to the GUI thread.
    static QStringList list;
    return list;
}
} // namespace

ReactionPicker::ReactionPicker(QWidget *context) : QDialog(context ? context->window() : nullptr)
{
    setObjectName(u"reaction-picker"_s);
    setWindowTitle(u"Reactions"_s);
    setStyleSheet(u"QDialog#reaction-picker { background: %1; }"_s.arg(colors().surface.name()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    // The picker, bars included, keeps one size.
    auto *body = new QWidget(this);
    body->setFixedSize(kPickerWidth, kPickerHeight);
    outer->addWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(body);
    m_picker = new EmojiPickerView({u"No Recents"_s, false}, recentList(), m_pages);
    m_pages->addWidget(m_picker);
    m_search = new EmojiSearchPicker(m_pages);
    m_search->field()->installEventFilter(this);
    m_pages->addWidget(m_search);
    column->addWidget(m_pages, 1);
    // Comes after both pages exist: bottomBar() ends in setSearching(false), which uses the stack,
    // the grid and the search field.
    column->addWidget(bottomBar(body));
    connect(m_picker, &EmojiPickerView::chosen, this, &ReactionPicker::choose);
    connect(m_search, &EmojiSearchPicker::chosen, this, &ReactionPicker::choose);
}

QWidget *ReactionPicker::bottomBar(QWidget *parent)
{
    QWidget *bar = EdgeLineBar::make(parent, u"reaction-picker-bar"_s, EdgeLineBar::Edge::Top);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 2, 8, 2);
    m_searchButton = new QToolButton(bar);
    m_searchButton->setObjectName(u"reaction-picker-search-button"_s);
    m_searchButton->setAutoRaise(true);
    m_searchButton->setIconSize(QSize(22, 22));
    connect(m_searchButton, &QToolButton::clicked, this, [this] { setSearching(!searching()); });
    row->addWidget(m_searchButton);
    row->addStretch();
    // Gives the button its first icon and label, and puts the grid in front.
    setSearching(false);
    return bar;
}

bool ReactionPicker::searching() const
{
    // The visible page is the only record of the mode, so there is no flag to keep in step with
    // it.
    return m_pages->currentWidget() == m_search;
}

void ReactionPicker::setSearching(bool searching)
{
    // The cast gives both branches a common type. The page is switched before the focus moves, so
    // that the focus goes to a widget on the visible page.
    m_pages->setCurrentWidget(searching ? static_cast<QWidget *>(m_search) : m_picker);
    // The same button leads into the search and back out of it.
    const QString label = searching ? u"Back to emoji"_s : u"Search"_s;
    m_searchButton->setIcon(Icons::icon(searching ? u"back"_s : u"search"_s, colors().textMuted));
    m_searchButton->setToolTip(label);
    m_searchButton->setAccessibleName(label);
    if (searching) {
        m_search->field()->setFocus();
    } else {
        // The query is dropped on the way out, so the next search starts blank.
        m_search->field()->clear();
        m_picker->grid()->setFocus();
    }
}

// Unhandled, Escape would reach QDialog and reject the whole picker. So the first Escape goes back
// to the grid, and a second one closes.
bool ReactionPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the search leaves the search, not the picker.
    if (watched == m_search->field() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        setSearching(false);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// An empty emoji is ignored and leaves the picker open. Otherwise the choice has to be stored
// before accept(), because finished() is emitted from there and pick() reads the choice in its
// handler.
void ReactionPicker::choose(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    recentList() = EmojiPickerView::withUsed(recentList(), emoji);
    m_chosen = emoji;
    accept();
}

QStringList ReactionPicker::recents()
{
    return recentList();
}

QCoro::Task<std::optional<QString>> ReactionPicker::pick(QWidget *context)
{
    auto *picker = new ReactionPicker(context);
    std::optional<QString> chosen;
    // Copied while the dialog is finishing, so nothing has to read the picker once run() has
    // returned.
    QObject::connect(picker, &QDialog::finished, picker, [&chosen, picker] { chosen = picker->chosen(); });
    co_await SheetDialog::run(picker);
    co_return chosen;
}
