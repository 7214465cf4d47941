#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <memory>

// The location of a location message as the bubble currently has it, shared
// between the bubble and the viewer it opened. Both hold it through a shared
// pointer, so a viewer still open after the bubble scrolled away keeps the
// last value, and neither ever reaches into the other.
class LocationValue : public QObject {
    Q_OBJECT
public:
    explicit LocationValue(QJsonObject value) : m_value(std::move(value)) {}

    static std::shared_ptr<LocationValue> make(QJsonObject value)
    {
        return std::make_shared<LocationValue>(std::move(value));
    }

    const QJsonObject &value() const { return m_value; }
    void setValue(QJsonObject value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    QJsonObject m_value;
};
