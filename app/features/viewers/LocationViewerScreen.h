#pragma once

#include "features/viewers/LocationValue.h"

#include <QtWidgets/QWidget>

#include <memory>

class AppBar;
class PlaceMap;
class QLabel;
class QToolButton;

// The full-screen map of one location message: the map stays centred where
// the location was when the screen opened, while its pin, title and subtitle
// follow the bubble's current value (a live location moving or ending).
// While it is live its texts move on every 30 s (the update's age, the time
// left). "Open in Maps" shows the point in the outside web map.
class LocationViewerScreen : public QWidget {
    Q_OBJECT
public:
    explicit LocationViewerScreen(std::shared_ptr<LocationValue> current, QWidget *parent = nullptr);

    // Pushes the screen on the root page stack.
    static LocationViewerScreen *open(QWidget *context, std::shared_ptr<LocationValue> current);
    static LocationViewerScreen *open(QWidget *context, const QJsonObject &location);

    // Opens the point in the outside web map; false when nothing opened it.
    static bool openInMaps(double latitude, double longitude);

    PlaceMap *map() const { return m_map; }
    QString title() const;
    QString subtitle() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void closeScreen();

    std::shared_ptr<LocationValue> m_current;
    AppBar *m_bar = nullptr;
    PlaceMap *m_map = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_symbol = nullptr;
};
