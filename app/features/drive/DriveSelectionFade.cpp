/*
 * Turns changes of the model's selection into fades, one per row key. Each model signal leads to
 * follow(), which compares the selection with the last one seen and sends only the differing keys
 * to the shared transitions; their changes repaint the view, which can read level() for each row.
 */
#include "features/drive/DriveSelectionFade.h"

#include "models/DriveListModel.h"
#include "widgets/state/KeyedTransitions.h"

#include <QtWidgets/QAbstractItemView>

DriveSelectionFade::DriveSelectionFade(DriveListModel *model, QAbstractItemView *view, QObject *parent)
    : QObject(parent), m_model(model)
{
    m_fades = new KeyedTransitions(kDuration, 0.0, this);
    connect(m_fades, &KeyedTransitions::changed, this, [view = QPointer<QAbstractItemView>(view)] {
        if (view)
            view->viewport()->update();
    });
    connect(m_fades, &KeyedTransitions::settled, this, &DriveSelectionFade::settled);
    connect(model, &QAbstractItemModel::dataChanged, this, &DriveSelectionFade::follow);
    connect(model, &QAbstractItemModel::modelReset, this, &DriveSelectionFade::follow);
    // What is selected already shows its tint whole.
    m_seen = model->selection();
    for (const QString &key : std::as_const(m_seen))
        m_fades->moveTo(key, 1.0, 1.0);
}

qreal DriveSelectionFade::level(const QString &key) const
{
    return m_fades->value(key);
}

bool DriveSelectionFade::running() const
{
    return m_fades->moving();
}

void DriveSelectionFade::setClock(std::function<qint64()> clock)
{
    m_fades->setClock(std::move(clock));
}

void DriveSelectionFade::follow()
{
    if (!m_model)
        return;
    const QSet<QString> now = m_model->selection();
    // dataChanged also fires for changes that leave the selection alone; those end here.
    if (now == m_seen)
        return;
    // Without animations (reduced motion) rows change at once.
    for (const QString &key : (now - m_seen) | (m_seen - now))
        m_fades->moveTo(key, now.contains(key) ? 1.0 : 0.0);
    // Replaced only after the loop, which needs the old set: from {a, b} to {b, c}, a goes to 0, c
    // to 1 and b is left alone.
    m_seen = now;
}
