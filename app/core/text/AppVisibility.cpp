/*
 * Reduces the app's lifecycle states to one visible flag, read once at construction and then
 * refreshed on each lifecycle change.
 */
#include "core/text/AppVisibility.h"

#include "core/AppLifecycle.h"

namespace {

bool isVisibleState(AppLifecycle::State state)
{
    return state == AppLifecycle::State::Resumed || state == AppLifecycle::State::Inactive;
}

} // namespace

AppVisibility &AppVisibility::instance()
{
    static AppVisibility visibility;
    return visibility;
}

AppVisibility::AppVisibility()
{
    AppLifecycle &lifecycle = AppLifecycle::instance();
    m_visible = isVisibleState(lifecycle.state());
    connect(&lifecycle, &AppLifecycle::changed, this, &AppVisibility::update);
}

void AppVisibility::update()
{
    const bool visible = isVisibleState(AppLifecycle::instance().state());
    // Going from Resumed to Inactive leaves the flag true, so listeners hear nothing.
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit changed(visible);
}

bool appVisible()
{
    return AppVisibility::instance().value();
}
