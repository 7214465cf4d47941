#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>

class DriveListModel;
class QAbstractItemView;
class QTimer;

// The tint of selected drive rows comes and goes over 200 ms: this follows
// the model's selection and tells the delegate how far each row has got.
class DriveSelectionFade : public QObject {
    Q_OBJECT
public:
    static constexpr int kDuration = 200;

    DriveSelectionFade(DriveListModel *model, QAbstractItemView *view, QObject *parent = nullptr);

    // 0 (not selected) to 1 (selected), in between while it changes.
    qreal level(const QString &key) const;
    bool running() const { return !m_fades.isEmpty(); }
    // Milliseconds on a steady clock; replaceable (tests step it by hand).
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

signals:
    // Every change has reached its end.
    void settled();

private:
    struct Fade {
        qreal from = 0;
        qreal to = 1;
        qint64 startedAt = 0;
    };
    void follow();
    void tick();
    qreal progress(const Fade &fade) const;

    QPointer<DriveListModel> m_model;
    QPointer<QAbstractItemView> m_view;
    QSet<QString> m_seen;
    QHash<QString, Fade> m_fades;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    QTimer *m_tick = nullptr;
};
