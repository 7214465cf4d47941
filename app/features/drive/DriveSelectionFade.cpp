#include "features/drive/DriveSelectionFade.h"

#include "models/DriveListModel.h"
#include "widgets/state/SkeletonList.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemView>

DriveSelectionFade::DriveSelectionFade(DriveListModel *model, QAbstractItemView *view, QObject *parent)
    : QObject(parent), m_model(model), m_view(view)
{
    m_clock.start();
    m_now = [this] { return m_clock.elapsed(); };
    m_tick = new QTimer(this);
    m_tick->setInterval(16);
    connect(m_tick, &QTimer::timeout, this, &DriveSelectionFade::tick);
    connect(model, &QAbstractItemModel::dataChanged, this, &DriveSelectionFade::follow);
    connect(model, &QAbstractItemModel::modelReset, this, &DriveSelectionFade::follow);
    m_seen = model->selection();
}

qreal DriveSelectionFade::progress(const Fade &fade) const
{
    return std::clamp(double(m_now() - fade.startedAt) / kDuration, 0.0, 1.0);
}

qreal DriveSelectionFade::level(const QString &key) const
{
    const auto fade = m_fades.constFind(key);
    if (fade == m_fades.cend())
        return m_seen.contains(key) ? 1.0 : 0.0;
    return fade->from + (fade->to - fade->from) * progress(*fade);
}

void DriveSelectionFade::follow()
{
    if (!m_model)
        return;
    const QSet<QString> now = m_model->selection();
    if (now == m_seen)
        return;
    // Without animations (the platform's accessibility setting) rows change at once.
    if (!SkeletonList::animationsDisabled()) {
        const QSet<QString> changed = (now - m_seen) | (m_seen - now);
        for (const QString &key : changed) {
            const qreal from = level(key);
            m_fades.insert(key, Fade{from, now.contains(key) ? 1.0 : 0.0, m_now()});
        }
    }
    m_seen = now;
    if (running() && !m_tick->isActive())
        m_tick->start();
}

void DriveSelectionFade::tick()
{
    for (auto it = m_fades.begin(); it != m_fades.end();) {
        if (progress(*it) >= 1.0)
            it = m_fades.erase(it);
        else
            ++it;
    }
    if (m_view)
        m_view->viewport()->update();
    if (!running()) {
        m_tick->stop();
        emit settled();
    }
}
