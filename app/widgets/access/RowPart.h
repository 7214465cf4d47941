#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QModelIndex;

// One thing a delegate paints inside a row that a person can press or has
// to read: what assistive tools and the keyboard reach in place of the
// pixels. Rectangles are in the view's viewport coordinates, as painted.
struct RowPart {
    enum class Kind {
        Button,  // pressed by a click at its centre
        Heading, // a heading's text
        Text,    // text that carries meaning (a caption, a file's name)
    };
    Kind kind = Kind::Button;
    QString name;
    QRect rect;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    // What pressing does when the delegate answers it itself rather than
    // through the view's click (empty: a click at the centre).
    std::function<void()> press;
    // The part's element key, as a widget's object name would be.
    QString key;
};

// Implemented by the delegates that paint parts into their rows, from the
// same hit areas they answer clicks with.
class RowPartSource {
public:
    virtual ~RowPartSource() = default;
    // The parts of that row in painting order, for a row at `rowRect`.
    virtual QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const = 0;
    // Whether the whole row is a heading (it then has no action of its own).
    virtual bool rowIsHeading(const QModelIndex &) const { return false; }
    // Whether a click on the row away from its parts does something.
    virtual bool rowHasAction(const QModelIndex &index) const { return !rowIsHeading(index); }
    // Whether the row carries a check mark that is set (none: the row has no
    // mark to read).
    virtual std::optional<bool> rowChecked(const QModelIndex &) const { return std::nullopt; }
};
