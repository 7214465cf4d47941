#pragma once

#include "features/home/HomePage.h"
#include "features/viewers/PlaceMap.h"
#include "services/location/DeviceLocation.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class PlaceMapController;
class QLabel;
class QStackedLayout;

// What the location picker closes with; the conversation posts it.
struct PickedLocation {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> accuracy;   // metres
    std::optional<qint64> livePeriod; // seconds
    bool operator==(const PickedLocation &) const = default;
};

// The page on which a person chooses what location to share: it finds the
// device's position, then shows a map under a fixed centre pin with three
// actions: the place under the pin, the current position with its accuracy,
// or the live location for a chosen period. It sends nothing itself.
class LocationPickerScreen : public HomePage {
    Q_OBJECT
public:
    enum class Status { Loading, ServiceOff, Denied, DeniedForever, Error, Ready };

    struct LivePeriod {
        QString label;
        qint64 seconds;
    };
    static const QList<LivePeriod> &livePeriods();

    explicit LocationPickerScreen(std::shared_ptr<DeviceLocation> source, QWidget *parent = nullptr);

    // Opens the picker over the context; the chosen location, or none when
    // the person left it.
    static QCoro::Task<std::optional<PickedLocation>> ask(QWidget *context,
                                                          std::shared_ptr<DeviceLocation> source);

    Status status() const { return m_status; }
    GeoPoint selected() const { return m_selected; }
    std::optional<LocationFix> fix() const { return m_fix; }
    PlaceMap *map() const { return m_map; }
    // "Accurate to 13 m" for 12.5 metres.
    static QString accuracyText(double metres);

    QCoro::Task<> locate();
    QCoro::Task<> recentre();
    void sendSelected();
    void sendCurrent();
    // The live-period sheet; choosing a period closes the picker with it.
    QCoro::Task<> shareLive();
    void chooseLive(const LocationFix &at, qint64 seconds);

signals:
    void picked(const PickedLocation &location);

private:
    void setStatus(Status status);
    void showMessage();
    void showPicker();
    QWidget *actionRow(const QString &key, const QString &icon, const QString &title, QLabel **subtitle,
                       std::function<void()> action);

    std::shared_ptr<DeviceLocation> m_source;
    Status m_status = Status::Loading;
    std::optional<LocationFix> m_fix;
    GeoPoint m_selected;
    PlaceMapController *m_controller = nullptr;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_message = nullptr;
    QWidget *m_picker = nullptr;
    PlaceMap *m_map = nullptr;
    QLabel *m_selectedText = nullptr;
    QLabel *m_accuracyText = nullptr;
    int m_generation = 0;
    bool m_done = false;
};
