/*
 * Shows a searchable list of countries as a page and reports the one picked. The typed text goes
 * through a static filter, whose result replaces the model's rows; when nothing is left, a stacked
 * label takes the place of the list. The search state drives the title, the field and the toggle
 * button together, and the same refill runs for typing, clearing and the first display. A pick is
 * emitted first and the page is popped after it.
 */
#include "features/auth/CountryScreen.h"

#include "features/auth/CountryRowDelegate.h"
#include "models/CountryListModel.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/BackButton.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

QList<Country> CountryScreen::matches(const QString &search)
{
    QString text = search.trimmed().toLower();
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    // A search of just "+" is empty after this and lists the whole table, while "+44" becomes "44"
    // and is compared with the start of the dial codes.
    if (plus >= 0)
        text.remove(plus, 1);
    if (text.isEmpty())
        return countries();
    QList<Country> found;
    for (const Country &country : countries()) {
        // The search is already in lower case, so the name and the ISO code are lowered to match.
        // The ISO code must be equal, not merely contain the text: "us" finds the country with
        // that code, besides the names that have "us" in them.
        if (country.name.toLower().contains(text) || country.dialCode.startsWith(text) ||
            country.isoCode.toLower() == text)
            found.append(country);
    }
    return found;
}

QString CountryScreen::noMatchText(const QString &search)
{
    return QStringLiteral("No country matches “") + search.trimmed() + QStringLiteral("”.");
}

// The model reads the ISO code from m_current, as the parameter has been moved from by then. This
// relies on m_current being declared before m_model in the class.
CountryScreen::CountryScreen(Country current, QWidget *parent)
    : QWidget(parent), m_current(std::move(current)), m_model(new CountryListModel(m_current.isoCode, this))
{
    setObjectName(QStringLiteral("country-screen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBar());

    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_list = new QListView(body);
    m_list->setObjectName(QStringLiteral("country-list"));
    m_list->setAccessibleName(QStringLiteral("Countries"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CountryRowDelegate(m_list));
    PaintedRows::attach(m_list);
    m_list->setFrameShape(QFrame::NoFrame);
    // Holds because the delegate's size hint ignores the index; rows of differing height would be
    // laid out wrongly with it.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    onItemChosen(m_list, this, [this](const QModelIndex &index) { choose(index); });
    m_stack->addWidget(m_list);
    m_empty = new QLabel(body);
    m_empty->setObjectName(QStringLiteral("country-no-match"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The label quotes what the user typed, so text such as "<b>" must show as it is and not be
    // read as markup.
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setMargin(24);
    m_stack->addWidget(m_empty);
    layout->addWidget(body, 1);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &CountryScreen::followTheme);
    // Starting from true makes the toggle below flip to the closed search, so the first state is
    // set up by the same code as later ones. The list, the label and the stack must exist by now,
    // since the toggle styles and fills them.
    m_searching = true;
    toggleSearch();
    // Opens on the chosen country, so it is seen at once.
    if (const int row = m_model->currentRow(); row >= 0) {
        // The search is empty at this point, so the row counts within the whole table. Without a
        // current row the list stays at its top.
        m_list->setCurrentIndex(m_model->index(row));
        m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
    }
}

QWidget *CountryScreen::buildBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("country-app-bar"));
    bar->setProperty("role", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(48);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(new BackButton(bar));
    m_title = new QLabel(QStringLiteral("Choose a country"), bar);
    m_title->setProperty("role", QStringLiteral("appBarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title, 1);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("country-search"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setAccessibleName(QStringLiteral("Search"));
    m_searchField->hide();
    // This signal comes for changes made by code too, so clearing the field in toggleSearch() also
    // ends up here.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_search = text;
        fill();
    });
    row->addWidget(m_searchField, 1);
    m_toggle = new QToolButton(bar);
    m_toggle->setObjectName(QStringLiteral("country-search-toggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setIconSize(QSize(24, 24));
    m_toggle->setFixedSize(40, 40);
    m_toggle->setCursor(Qt::PointingHandCursor);
    connect(m_toggle, &QToolButton::clicked, this, &CountryScreen::toggleSearch);
    row->addWidget(m_toggle);
    return bar;
}

void CountryScreen::toggleSearch()
{
    m_searching = !m_searching;
    m_title->setVisible(!m_searching);
    m_searchField->setVisible(m_searching);
    const QString tip = m_searching ? QStringLiteral("Clear search") : QStringLiteral("Search");
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
    followTheme();
    // Clearing a field that is already empty sends no signal, so the search text is reset and the
    // list filled explicitly below instead of relying on the handler.
    m_searchField->clear();
    m_search.clear();
    if (m_searching)
        m_searchField->setFocus();
    fill();
}

void CountryScreen::followTheme()
{
    const AppColors &c = colors();
    // The icon depends on both the theme and the search state, which is why toggleSearch() calls
    // this as well as the theme's signal.
    m_toggle->setIcon(Icons::icon(m_searching ? QStringLiteral("close") : QStringLiteral("search"), c.text));
    m_list->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(c.background.name()));
    m_empty->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(c.textMuted.name())));
}

void CountryScreen::fill()
{
    const QList<Country> found = matches(m_search);
    m_model->setCountries(found);
    m_empty->setText(found.isEmpty() ? noMatchText(m_search) : QString());
    // The cast gives both branches a common type, as a label and a list view pointer do not
    // convert to each other.
    m_stack->setCurrentWidget(found.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

void CountryScreen::choose(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The row belongs to the filtered list, so the model has to resolve it, not the full table.
    // Emitting before leaving lets the receiver act while the page is still in place.
    emit chosen(m_model->countryAt(index.row()));
    leave();
}

void CountryScreen::leave()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}
