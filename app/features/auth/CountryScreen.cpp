#include "features/auth/CountryScreen.h"

#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

QList<Country> CountryScreen::matches(const QString &search)
{
    QString text = search.trimmed().toLower();
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        text.remove(plus, 1);
    if (text.isEmpty())
        return countries();
    QList<Country> found;
    for (const Country &country : countries()) {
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

CountryScreen::CountryScreen(Country current, QWidget *parent)
    : QWidget(parent), m_current(std::move(current))
{
    setObjectName(QStringLiteral("country-screen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("appBar"));
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("country-back"));
    back->setProperty("kind", QStringLiteral("text"));
    back->setToolTip(QStringLiteral("Back"));
    connect(back, &QPushButton::clicked, this, &CountryScreen::leave);
    barLayout->addWidget(back);
    m_title = new QLabel(QStringLiteral("Choose a country"), bar);
    m_title->setProperty("role", QStringLiteral("appBarTitle"));
    barLayout->addWidget(m_title, 1);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("country-search"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->hide();
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_search = text;
        fill();
    });
    barLayout->addWidget(m_searchField, 1);
    m_toggle = new QPushButton(bar);
    m_toggle->setObjectName(QStringLiteral("country-search-toggle"));
    m_toggle->setProperty("kind", QStringLiteral("text"));
    connect(m_toggle, &QPushButton::clicked, this, &CountryScreen::toggleSearch);
    barLayout->addWidget(m_toggle);
    layout->addWidget(bar);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("country-list"));
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (const auto country = countryByCode(item->data(Qt::UserRole).toString()))
            choose(*country);
    });
    layout->addWidget(m_list, 1);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("country-no-match"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::PlainText);
    layout->addWidget(m_empty, 1);

    m_searching = true;
    toggleSearch();
}

void CountryScreen::toggleSearch()
{
    m_searching = !m_searching;
    m_title->setVisible(!m_searching);
    m_searchField->setVisible(m_searching);
    m_toggle->setText(m_searching ? QStringLiteral("✕") : QStringLiteral("🔍"));
    m_toggle->setToolTip(m_searching ? QStringLiteral("Clear search") : QStringLiteral("Search"));
    m_searchField->clear();
    m_search.clear();
    if (m_searching)
        m_searchField->setFocus();
    fill();
}

void CountryScreen::fill()
{
    m_list->clear();
    const QList<Country> found = matches(m_search);
    // A font and the app's label roles, not a style sheet per label:
    // polishing a few hundred rows' own sheets made the list take seconds
    // to open.
    QFont flagFont = font();
    flagFont.setPixelSize(AppTheme::scaledPixels(22));
    for (const Country &country : found) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, country.isoCode);
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("country-") + country.isoCode);
        auto *rowLayout = new QHBoxLayout(row);
        auto *flag = new QLabel(country.flag(), row);
        flag->setFont(flagFont);
        rowLayout->addWidget(flag);
        rowLayout->addWidget(new QLabel(country.name, row), 1);
        const bool current = country.isoCode == m_current.isoCode;
        auto *dial = new QLabel(country.dial(), row);
        dial->setProperty("role", current ? QStringLiteral("chosen") : QStringLiteral("secondary"));
        rowLayout->addWidget(dial);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        if (current)
            item->setSelected(true);
    }
    m_list->setVisible(!found.isEmpty());
    m_empty->setVisible(found.isEmpty());
    m_empty->setText(found.isEmpty() ? noMatchText(m_search) : QString());
}

void CountryScreen::choose(const Country &country)
{
    emit chosen(country);
    leave();
}

void CountryScreen::leave()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}
