#pragma once

#include <QtCore/QObject>

// Whether the app can be seen: true while resumed or inactive, false while
// hidden or paused. GIF and video views pause their autoplay by it.
class AppVisibility : public QObject {
    Q_OBJECT
public:
    static AppVisibility &instance();

    bool value() const { return m_visible; }

signals:
    // Only when the value changes.
    void changed(bool visible);

private:
    AppVisibility();
    void update();

    bool m_visible = true;
};

// AppVisibility::instance().value().
bool appVisible();
