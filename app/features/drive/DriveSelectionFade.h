#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>

class DriveListModel;
class KeyedTransitions;
class QAbstractItemView;

// The tint of selected drive rows comes and goes over 200 ms: this follows
// the model's selection and tells the delegate how far each row has got.
class DriveSelectionFade : public QObject {
    Q_OBJECT
public:
    static constexpr int kDuration = 200;

    DriveSelectionFade(DriveListModel *model, QAbstractItemView *view, QObject *parent = nullptr);

    // 0 (not selected) to 1 (selected), in between while it changes.
    qreal level(const QString &key) const;
    bool running() const;
    // Milliseconds on a steady clock; replaceable (tests step it by hand).
    void setClock(std::function<qint64()> clock);

signals:
    // Every change has reached its end.
    void settled();

private:
    void follow();

    QPointer<DriveListModel> m_model;
    QSet<QString> m_seen;
    KeyedTransitions *m_fades = nullptr;
};
