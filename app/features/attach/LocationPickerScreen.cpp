/*
 * Finds the device's position and lets a person turn it, or another point on a map, into one
 * PickedLocation. locate() drives the page through its statuses: setStatus() shows a message page
 * for all but Ready, which shows the map and its actions. m_fix holds the last measured position,
 * while m_selected follows the map's centre and so can differ from it. The send methods share
 * m_done, so the page answers at most once; each emits picked before it closes the page, and ask()
 * relies on that order to have its answer when the page has closed.
 */
#include "features/attach/LocationPickerScreen.h"

#include "core/Async.h"
#include "features/attach/AttachPage.h"
#include "features/viewers/LocationTexts.h"
#include "features/viewers/PlaceMapController.h"
#include "features/viewers/ViewerSpinner.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace LocationPickerParts {

constexpr int kZoom = 16;

// One of the picker's three actions: a round accent badge, a title and a
// muted second line; a click or Enter runs it.
class ActionRow : public QWidget {
public:
    // The action is later called without a check, so it must not be empty.
    ActionRow(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves it.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The row runs on release and only if the pointer is still inside, so dragging off the row
        // cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            m_action();
            // Returning without the base call keeps the key here; QWidget's handler would ignore
            // it and pass it on to the parent.
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_action;
};

// Draws the badge once into a pixmap, so its colours are those of the moment it was made and do
// not follow a later theme change.
QLabel *badge(const QString &icon, QWidget *parent)
{
    const AppColors &c = colors();
    auto *label = new QLabel(parent);
    QPixmap round(40, 40);
    round.setDevicePixelRatio(1);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.accent);
    painter.drawEllipse(QRectF(0, 0, 40, 40));
    // A 22-pixel icon in a 40-pixel circle leaves (40 - 22) / 2 = 9 pixels on each side.
    Icons::icon(icon, Qt::white, 22).paint(&painter, QRect(9, 9, 22, 22));
    // Painting has to end before the pixmap is handed to the label, so that no painter is still
    // active on it when it is shared.
    painter.end();
    label->setPixmap(round);
    label->setFixedSize(40, 40);
    return label;
}

// The fixed pin over the map's centre: its tip marks the centre, and it lets
// every pointer event through to the map.
class CentrePin : public QWidget {
public:
    explicit CentrePin(QWidget *map) : QWidget(map)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(44, 44);
    }
    // Puts the middle of the pin's bottom edge on the map's centre. On a 400 by 300 map the
    // 44-pixel pin moves to (178, 106), so its bottom edge lies at y 150 and its middle at x 200.
    // It must run again whenever the map changes size.
    void place()
    {
        const QWidget *map = parentWidget();
        move(map->width() / 2 - 22, map->height() / 2 - 44);
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Icons::icon(u"location"_s, colors().danger, 44).paint(&painter, rect());
    }
};

} // namespace LocationPickerParts

using namespace LocationPickerParts;

// The seconds also serve as row keys in the sheet of shareLive(), so two periods must not have the
// same length.
const QList<LocationPickerScreen::LivePeriod> &LocationPickerScreen::livePeriods()
{
    static const QList<LivePeriod> periods = {
        {u"For 15 minutes"_s, 900}, {u"For 1 hour"_s, 3600}, {u"For 8 hours"_s, 28800}};
    return periods;
}

LocationPickerScreen::LocationPickerScreen(std::shared_ptr<DeviceLocation> source, QWidget *parent)
    : HomePage(u"Location"_s, parent), m_source(std::move(source)), m_controller(new PlaceMapController(this))
{
    setObjectName(u"location-picker"_s);
    auto *holder = new QWidget;
    m_pages = new QStackedLayout(holder);
    setBody(holder);
    // The stack has to exist by now: locate() runs at once up to its first real wait and already
    // puts a message page into m_pages.
    runDetached(whileAlive(this, locate()), u"location picker"_s, u"locate"_s);
}

// Waits for the page to close and then reads what the picked signal left behind. If the page
// closes without that signal, the answer is still empty.
QCoro::Task<std::optional<PickedLocation>> LocationPickerScreen::ask(QWidget *context,
                                                                     std::shared_ptr<DeviceLocation> source)
{
    auto *picker = new LocationPickerScreen(std::move(source));
    // Shared between this coroutine and the slot, so the slot can still write to it if the
    // coroutine is gone first.
    auto answer = std::make_shared<std::optional<PickedLocation>>();
    // Connected before the page opens, so no choice can be missed.
    connect(picker, &LocationPickerScreen::picked, picker,
            [answer](const PickedLocation &location) { *answer = location; });
    AttachPage::open(context, picker);
    co_await AttachPage::closed(picker);
    co_return *answer;
}

QString LocationPickerScreen::accuracyText(double metres)
{
    // Halves round away from zero.
    return u"Accurate to %1 m"_s.arg(static_cast<qint64>(std::round(metres)));
}

// Checks the service first, then the permission, and asks for a position only when both allow it.
// It may be run again at any time, as the buttons on the message pages do.
QCoro::Task<> LocationPickerScreen::locate()
{
    // Each run takes a new number. If run 1 is still waiting for a position when run 2 starts, run
    // 1 finds 2 in m_generation afterwards and drops its result.
    const int generation = ++m_generation;
    setStatus(Status::Loading);
    try {
        // A missing source is shown in the same way as a service that is switched off.
        if (!m_source || !m_source->servicesOn()) {
            setStatus(Status::ServiceOff);
            co_return;
        }
        DeviceLocation::Permission permission = m_source->permission();
        // Only a plain Denied leads to a request; DeniedForever goes straight to its message. Both
        // are tested below on the updated value, because the request itself can end in either.
        if (permission == DeviceLocation::Permission::Denied)
            permission = co_await whileAlive(this, m_source->requestPermission());
        if (permission == DeviceLocation::Permission::DeniedForever) {
            setStatus(Status::DeniedForever);
            co_return;
        }
        if (permission == DeviceLocation::Permission::Denied) {
            setStatus(Status::Denied);
            co_return;
        }
        const LocationFix fix = co_await whileAlive(this, m_source->current());
        if (generation != m_generation)
            co_return;
        // Both values are set before Ready, since showPicker() builds the map around m_selected
        // and reads the accuracy from m_fix.
        m_fix = fix;
        m_selected = GeoPoint{fix.latitude, fix.longitude};
        setStatus(Status::Ready);
    } catch (const OwnerGone &) {
        // This must stay ahead of the catch-all, which reads and changes members of the page.
        throw;
    } catch (...) {
        // A failure in an outdated run must not cover what a newer run shows.
        if (generation == m_generation)
            setStatus(Status::Error);
    }
}

void LocationPickerScreen::setStatus(Status status)
{
    m_status = status;
    if (status == Status::Ready)
        showPicker();
    else
        showMessage();
}

// Builds a new page for the current status from one Shown record. The empty fields carry meaning:
// no icon text gives a spinner, no detail leaves out that line, and no button text leaves out the
// button together with its action.
void LocationPickerScreen::showMessage()
{
    const AppColors &c = colors();
    struct Shown {
        QString icon;
        QString title;
        QString detail;
        QString button;
        std::function<void()> action;
        bool tryAgain = false;
    };
    // Captures only this, so the copies stored in the buttons' actions stay valid after this
    // method returns.
    const auto again = [this] { runDetached(whileAlive(this, locate()), u"location picker"_s, u"locate"_s); };
    const QString denied = u"Kestrano needs location access to share a place."_s;
    Shown shown;
    switch (m_status) {
    case Status::Loading:
        shown = {QString(), u"Finding your location…"_s, {}, {}, {}, false};
        break;
    case Status::ServiceOff:
        // The desktop may have no settings page to open; then Try again is
        // the way back.
        shown = {u"location-off"_s,
                 u"Location is switched off on this device."_s,
                 u"Turn it on to share where you are."_s,
                 m_source && m_source->canOpenLocationSettings() ? u"Open location settings"_s : QString(),
                 [this, again] {
                     // m_source is not null here: without a source the button text above is empty,
                     // so no button is made that could run this.
                     m_source->openLocationSettings();
                     again();
                 },
                 true};
        break;
    case Status::Denied:
        shown = {u"location-disabled"_s, denied, {}, u"Allow access"_s, again, false};
        break;
    case Status::DeniedForever:
        shown = {u"location-disabled"_s,
                 denied,
                 u"Location access is turned off for Kestrano in settings."_s,
                 m_source && m_source->canOpenAppSettings() ? u"Open settings"_s : QString(),
                 [this, again] {
                     // As with the location settings, this can only run from a button that exists
                     // when m_source does.
                     m_source->openAppSettings();
                     again();
                 },
                 true};
        break;
    case Status::Error:
        shown = {u"error"_s, u"Couldn't read this device's location."_s, {}, u"Try again"_s, again, false};
        break;
    case Status::Ready:
        // Ready has no message; leaving here keeps the current page untouched.
        return;
    }

    auto *message = new QWidget;
    message->setObjectName(u"location-status"_s);
    auto *column = new QVBoxLayout(message);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    if (shown.icon.isEmpty()) {
        column->addWidget(new ViewerSpinner(56, c.textMuted, message), 0, Qt::AlignHCenter);
    } else {
        auto *icon = new QLabel(message);
        icon->setObjectName(u"location-status-icon"_s);
        icon->setPixmap(Icons::icon(shown.icon, c.textMuted, 56).pixmap(56, 56));
        column->addWidget(icon, 0, Qt::AlignHCenter);
    }
    auto *title = new QLabel(shown.title, message);
    title->setObjectName(u"location-status-title"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::font(16, QFont::DemiBold));
    column->addWidget(title);
    if (!shown.detail.isEmpty()) {
        auto *detail = new QLabel(shown.detail, message);
        detail->setObjectName(u"location-status-detail"_s);
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignCenter);
        detail->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
        column->addWidget(detail);
    }
    if (!shown.button.isEmpty()) {
        auto *button = new QPushButton(shown.button, message);
        button->setObjectName(u"location-status-action"_s);
        button->setStyleSheet(DialogStyle::primaryButton());
        connect(button, &QPushButton::clicked, this, shown.action);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (shown.tryAgain) {
        auto *retry = new QPushButton(u"Try again"_s, message);
        retry->setObjectName(u"location-try-again"_s);
        retry->setStyleSheet(DialogStyle::textButton());
        connect(retry, &QPushButton::clicked, this, again);
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    // One part of the spare height goes above the content and two below. With 300 pixels to spare,
    // the block starts 100 from the top margin and so sits a little above the middle.
    column->addStretch(2);

    // "Try again" runs locate() directly from its click, so the page replaced here can be the one
    // whose button is still delivering that signal.
    if (m_message)
        AttachPage::discard(m_message);
    m_message = message;
    m_pages->addWidget(message);
    m_pages->setCurrentWidget(message);
}

// Makes one row of the panel under the map. The row becomes a child of m_picker, which must
// therefore exist, and the label for the second line is returned through subtitle with no text,
// for the caller to fill.
QWidget *LocationPickerScreen::actionRow(const QString &key, const QString &icon, const QString &title,
                                         QLabel **subtitle, std::function<void()> action)
{
    const AppColors &c = colors();
    auto *row = new ActionRow(std::move(action), m_picker);
    row->setObjectName(u"location-"_s + key);
    row->setAccessibleName(title);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(16);
    line->addWidget(badge(icon, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *heading = new QLabel(title, row);
    heading->setFont(AppTheme::font(15, QFont::DemiBold));
    texts->addWidget(heading);
    *subtitle = new QLabel(row);
    (*subtitle)->setTextFormat(Qt::PlainText);
    (*subtitle)->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    texts->addWidget(*subtitle);
    line->addLayout(texts, 1);
    return row;
}

// Builds the map and the actions on the first call and keeps them; later calls only refresh the
// two texts and bring the page to the front. A position found later therefore reaches the map
// through recentre(), not through the inputs below.
void LocationPickerScreen::showPicker()
{
    const AppColors &c = colors();
    if (!m_picker) {
        m_picker = new QWidget;
        auto *column = new QVBoxLayout(m_picker);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        PlaceMap::Inputs inputs;
        inputs.centre = m_selected;
        inputs.zoom = kZoom;
        inputs.movable = true;
        inputs.ownPosition = m_selected;
        inputs.controller = m_controller;
        // The map may report a centre before the rows further down exist. The point is stored even
        // then, and the text catches up at the end of this method.
        inputs.cameraMoved = [this](GeoPoint centre) {
            m_selected = centre;
            if (m_selectedText)
                m_selectedText->setText(LocationTexts::pointText(centre));
        };
        m_map = new PlaceMap(inputs, m_picker);
        m_map->setObjectName(u"location-picker-map"_s);
        column->addWidget(m_map, 1);
        auto *pin = new CentrePin(m_map);
        auto *mine = new QToolButton(m_map);
        mine->setObjectName(u"location-my-location"_s);
        mine->setToolTip(u"My location"_s);
        mine->setAccessibleName(u"My location"_s);
        mine->setIcon(Icons::icon(u"my-location"_s, c.accent, 22));
        mine->setIconSize(QSize(22, 22));
        mine->setFixedSize(40, 40);
        mine->setStyleSheet(
            u"QToolButton { background: %1; border: none; border-radius: 20px; }"_s.arg(c.background.name()));
        connect(mine, &QToolButton::clicked, this,
                [this] { runDetached(whileAlive(this, recentre()), u"location picker"_s, u"recentre"_s); });
        // The pin and the button follow the map's size.
        struct Placer : QObject {
            // Both widgets are children of the map, as is this filter, so the plain pointers live
            // about as long as the map whose events use them.
            LocationPickerParts::CentrePin *pin;
            QToolButton *button;
            Placer(QObject *parent, LocationPickerParts::CentrePin *p, QToolButton *b)
                : QObject(parent), pin(p), button(b)
            {
            }
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // Show is handled as well as Resize, so the first placement does not depend on a
                // size change.
                if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                    // The cast holds because the filter is installed on the map alone.
                    auto *map = static_cast<QWidget *>(watched);
                    pin->place();
                    // On a 400 by 300 map the 40-pixel button moves to (344, 236), which leaves 16
                    // pixels to its right and 24 below.
                    button->move(map->width() - 16 - button->width(), map->height() - 24 - button->height());
                    button->raise();
                }
                // The map still has to handle the event itself.
                return false;
            }
        };
        m_map->installEventFilter(new Placer(m_map, pin, mine));

        auto *panel = new QWidget(m_picker);
        panel->setObjectName(u"location-actions"_s);
        panel->setAutoFillBackground(true);
        QPalette ground = panel->palette();
        ground.setColor(QPalette::Window, c.surface);
        panel->setPalette(ground);
        auto *rows = new QVBoxLayout(panel);
        rows->setContentsMargins(0, 8, 0, 8);
        rows->setSpacing(0);
        // This row's second line never changes, so its label needs no member, unlike those of the
        // other two rows.
        QLabel *live = nullptr;
        rows->addWidget(actionRow(u"send-selected"_s, u"location"_s, u"Send selected location"_s,
                                  &m_selectedText, [this] { sendSelected(); }));
        rows->addWidget(actionRow(u"send-current"_s, u"my-location"_s, u"Send my current location"_s,
                                  &m_accuracyText, [this] { sendCurrent(); }));
        rows->addWidget(
            actionRow(u"share-live"_s, u"share-location"_s, u"Share my live location"_s, &live, [this] {
                runDetached(whileAlive(this, shareLive()), u"location picker"_s, u"live"_s);
            }));
        live->setText(u"Updated in real time as you move"_s);
        column->addWidget(panel);
        m_pages->addWidget(m_picker);
    }
    m_selectedText->setText(LocationTexts::pointText(m_selected));
    if (m_fix)
        m_accuracyText->setText(accuracyText(m_fix->accuracy));
    m_pages->setCurrentWidget(m_picker);
}

// Reads a new position, then updates the stored values, the map's marker, the camera and the
// texts. On failure the earlier position and selection stay in use and only a snack bar appears,
// whereas locate() would replace the page with its error message.
QCoro::Task<> LocationPickerScreen::recentre()
{
    try {
        const LocationFix fix = co_await whileAlive(this, m_source->current());
        m_fix = fix;
        m_selected = GeoPoint{fix.latitude, fix.longitude};
        // The map received its own-position marker only once, when it was built, so the new one is
        // passed on separately.
        if (m_map)
            m_map->setMarkers(std::nullopt, false, m_selected);
        m_controller->move(fix.latitude, fix.longitude);
        showPicker();
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        showSnackBar(this, u"Couldn't read this device's location."_s, 4000);
    }
}

// Answers with the point under the pin. It carries no accuracy, because it was chosen on the map
// and not measured.
void LocationPickerScreen::sendSelected()
{
    if (m_done)
        return;
    // Set before the signal, so a second click or another action cannot answer again while the
    // page is closing.
    m_done = true;
    emit picked(PickedLocation{m_selected.latitude, m_selected.longitude, std::nullopt, std::nullopt});
    AttachPage::close(this);
}

// Answers with the measured position, wherever the map has been moved since, and includes its
// accuracy. Without a fix it does nothing.
void LocationPickerScreen::sendCurrent()
{
    if (m_done || !m_fix)
        return;
    m_done = true;
    emit picked(PickedLocation{m_fix->latitude, m_fix->longitude, m_fix->accuracy, std::nullopt});
    AttachPage::close(this);
}

// Asks for a period in a sheet and passes it to chooseLive(). The position is copied before the
// wait, since recentre() can replace m_fix while the sheet is open.
QCoro::Task<> LocationPickerScreen::shareLive()
{
    if (!m_fix)
        co_return;
    // The fix of the moment the sheet opened is the one shared.
    const LocationFix at = *m_fix;
    QList<SheetDialog::Row> rows;
    // The period's length is the row's key: one hour goes in as "3600", and the answer is turned
    // back into the number 3600 below.
    for (const LivePeriod &period : livePeriods())
        rows.append({QString::number(period.seconds), period.label, u"clock"_s,
                     u"live-period-"_s + QString::number(period.seconds)});
    auto *sheet = new SheetDialog(this, u"Share my live location"_s, rows);
    sheet->setObjectName(u"live-period-sheet"_s);
    auto *text = new QLabel(LiveLocationSharer::sheetText(), sheet);
    text->setObjectName(u"live-period-text"_s);
    text->setWordWrap(true);
    text->setContentsMargins(16, 0, 16, 8);
    text->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    // The cast is unchecked and relies on the sheet using a QVBoxLayout. Index 1 places the text
    // directly after the layout's first item.
    static_cast<QVBoxLayout *>(sheet->layout())->insertWidget(1, text);
    // The sheet may outlive the picker: its answer goes to a value of its own.
    auto chosen = std::make_shared<std::optional<QString>>();
    // The choice is copied out while the sheet still exists, so nothing after the wait has to
    // touch the sheet.
    connect(sheet, &QDialog::finished, sheet, [chosen, sheet] { *chosen = sheet->chosen(); });
    co_await whileAlive(this, SheetDialog::run(sheet));
    // Empty means the sheet was dismissed without a period; the picker then stays open.
    if (*chosen)
        chooseLive(at, (*chosen)->toLongLong());
}

// Checks m_done again, because another action may have answered while the sheet was open.
void LocationPickerScreen::chooseLive(const LocationFix &at, qint64 seconds)
{
    if (m_done)
        return;
    m_done = true;
    emit picked(PickedLocation{at.latitude, at.longitude, at.accuracy, seconds});
    AttachPage::close(this);
}
