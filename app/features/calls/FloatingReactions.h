#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>

class QVariantAnimation;

// The reactions rising over a call screen: each emoji floats up for two
// seconds, growing, and fades in its last second (with reduced motion it
// stays where it appeared and only fades). At most 20 float at once;
// a new one beyond that drops the oldest at once. Clicks pass through.
class FloatingReactions : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMost = 20;
    static constexpr int kDurationMs = 2000;

    struct Record {
        QString emoji;
        int id = 0;
        double fraction = 0.5;
        QVariantAnimation *animation = nullptr;
    };

    explicit FloatingReactions(QWidget *parent = nullptr);

    void show(const QString &emoji);
    const QList<Record> &records() const { return m_records; }
    // Tests give a fixed source; by default a uniform random one.
    void setRandom(std::function<double()> random) { m_random = std::move(random); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void remove(int id);

    QList<Record> m_records;
    int m_nextId = 0;
    std::function<double()> m_random;
};
