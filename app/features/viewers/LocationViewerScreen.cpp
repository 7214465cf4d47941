/*
 * Shows one location on a map that fills the page, with a bar above and a panel of symbol, title
 * and subtitle below. The screen shares a `LocationValue` with whoever opened it; each change of
 * that value runs `refresh`, which describes it anew and writes the result to bar, panel and map
 * pin together. The `open` functions put the screen on a page stack or, without one, in a window
 * of its own, and `closeScreen` undoes either.
 */
#include "features/viewers/LocationViewerScreen.h"

#include "core/text/LinkOpener.h"
#include "features/viewers/LocationTexts.h"
#include "features/viewers/PlaceMap.h"
#include "features/viewers/ViewerGlyphs.h"
#include "widgets/frame/AppBar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// `current` must not be null: it is read while the screen is being built. Holding a share of it
// keeps the value alive for as long as the screen may read it.
LocationViewerScreen::LocationViewerScreen(std::shared_ptr<LocationValue> current, QWidget *parent)
    : QWidget(parent), m_current(std::move(current))
{
    setObjectName(QStringLiteral("location-viewer"));
    const AppColors &palette = colors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new AppBar(QString(), this);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("location-close"));
    close->setIcon(Icons::icon(QStringLiteral("back"), palette.text));
    close->setToolTip(tr("Back"));
    close->setAccessibleName(tr("Back"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &LocationViewerScreen::closeScreen);
    auto *openOutside = new QToolButton;
    openOutside->setObjectName(QStringLiteral("open-in-maps"));
    openOutside->setIcon(ViewerGlyphs::icon(ViewerGlyphs::Glyph::OpenOutside, palette.text));
    openOutside->setToolTip(tr("Open in Maps"));
    openOutside->setAccessibleName(tr("Open in Maps"));
    openOutside->setAutoRaise(true);
    connect(openOutside, &QToolButton::clicked, this, [this] {
        // Read at the click, not when the button is built, so a live location that has moved opens
        // at its current point.
        const GeoPoint at = LocationTexts::positionOf(m_current->value());
        openInMaps(at.latitude, at.longitude);
    });
    // The close arrow comes first: the bar's layout holds the title, so it
    // goes in at the front.
    close->setParent(m_bar);
    // The cast is unchecked and relies on the bar's layout being a `QHBoxLayout`; another kind of
    // layout there would break this line.
    static_cast<QHBoxLayout *>(m_bar->layout())->insertWidget(0, close);
    m_bar->addAction(openOutside);
    column->addWidget(m_bar);

    // Centred once, where the location was when the screen opened.
    PlaceMap::Inputs inputs;
    inputs.centre = LocationTexts::positionOf(m_current->value());
    inputs.zoom = 16;
    inputs.movable = true;
    m_map = new PlaceMap(inputs, this);
    column->addWidget(m_map, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("location-panel"));
    panel->setAutoFillBackground(true);
    QPalette ground = panel->palette();
    ground.setColor(QPalette::Window, palette.surface);
    panel->setPalette(ground);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_symbol = new QLabel(panel);
    m_symbol->setObjectName(QStringLiteral("location-symbol"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(panel);
    m_title->setObjectName(QStringLiteral("location-title"));
    m_title->setFont(AppTheme::font(15, QFont::DemiBold));
    // The title can be the message's own label, so it is shown literally; otherwise Qt could take
    // tags in it for rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(panel);
    m_subtitle->setObjectName(QStringLiteral("location-subtitle"));
    m_subtitle->setFont(AppTheme::font(13));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textMuted.name()));
    m_subtitle->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addWidget(m_symbol);
    row->addLayout(texts, 1);
    column->addWidget(panel);

    // It redraws when the bubble's value changes, and only then: the texts
    // of an open viewer do not move on by themselves.
    connect(m_current.get(), &LocationValue::changed, this, &LocationViewerScreen::refresh);
    // The first fill must be asked for, since `changed` tells only of later values. It comes last
    // because `refresh` writes to the bar, the map and the labels, which must all exist by then.
    refresh();
}

// The root stack is preferred over the one around `context`, so the page covers the whole window
// even when opened from a nested stack.
LocationViewerScreen *LocationViewerScreen::open(QWidget *context, std::shared_ptr<LocationValue> current)
{
    auto *screen = new LocationViewerScreen(std::move(current));
    Navigator *stack = Navigator::root() ? Navigator::root() : Navigator::of(context);
    if (stack)
        stack->push(screen);
    else
        screen->show();
    return screen;
}

// Wraps the location in a value that only this screen holds, so nothing changes it later and the
// screen keeps showing what it was given.
LocationViewerScreen *LocationViewerScreen::open(QWidget *context, const QJsonObject &location)
{
    return open(context, LocationValue::make(location));
}

bool LocationViewerScreen::openInMaps(double latitude, double longitude)
{
    // The opener is a replaceable function and may be unset; then the answer is false and no
    // address is built.
    const auto &opener = LinkOpener::instance().openExternal;
    return opener && opener(LocationTexts::mapsSearchUrl(latitude, longitude));
}

QString LocationViewerScreen::title() const
{
    return m_title->text();
}

QString LocationViewerScreen::subtitle() const
{
    return m_subtitle->text();
}

void LocationViewerScreen::refresh()
{
    // One description feeds every part below, so the title, the pin and the symbol cannot disagree
    // about whether the location is live.
    const LocationTexts::Description about = LocationTexts::describe(m_current->value());
    m_bar->setTitle(about.title);
    m_title->setText(about.title);
    m_subtitle->setText(about.subtitle);
    m_map->setMarkers(about.position, about.live, std::nullopt);
    // The live or the ordinary location symbol, as on the map.
    QPixmap mark(QSize(28, 28) * devicePixelRatioF());
    // With the ratio set, painting uses the 28 by 28 logical size: at a ratio of 2 the pixmap has
    // 56 by 56 pixels, and the point 14, 26 lands on pixel 28, 52.
    mark.setDevicePixelRatio(devicePixelRatioF());
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    PlaceMap::paintPin(painter, QPointF(14, 26), 24, about.live);
    // Ended by hand so that the drawing is finished before the label takes the pixmap.
    painter.end();
    m_symbol->setPixmap(mark);
    m_symbol->setAccessibleName(about.live ? tr("Live location") : tr("Location"));
}

// Pops only when this screen is the top page, since `pop` would otherwise take away another page.
// In the other cases, such as a window of its own, it closes just itself.
void LocationViewerScreen::closeScreen()
{
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->top() == this)
        navigator->pop();
    else
        close();
}

void LocationViewerScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeScreen();
        return;
    }
    QWidget::keyPressEvent(event);
}
