#pragma once

#include <QtCore/QString>

// Caps text at a number of Unicode code points (what the server counts).
class CodePointLimit {
public:
    explicit CodePointLimit(qsizetype maximum) : m_maximum(maximum) {}

    struct Value {
        QString text;
        qsizetype cursor = 0; // collapsed selection, in UTF-16 units
        bool operator==(const Value &) const = default;
    };

    // The value after an edit from oldValue to newValue: unchanged when it
    // fits; the old value when that already held the maximum; else the new
    // text cut to the maximum with the caret at its end.
    Value formatEditUpdate(const Value &oldValue, const Value &newValue) const;

    qsizetype maximum() const { return m_maximum; }

private:
    qsizetype m_maximum;
};
