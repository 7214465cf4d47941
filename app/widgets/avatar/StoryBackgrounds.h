#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QLinearGradient>

#include <optional>

// The named gradients of text stories. The name is what a text story carries
// on the wire; the order is the composer's, and the first is the default and
// the fallback for a name not known here.
namespace StoryBackgrounds {

struct Named {
    QString name;
    QColor first;  // top left
    QColor second; // bottom right
};

const QList<Named> &all();
const Named &of(const std::optional<QString> &name);
// The gradient from the top-left to the bottom-right corner of `box`.
QLinearGradient gradient(const std::optional<QString> &name, const QRectF &box);
// The name after this one, from the last back to the first; an unknown name
// steps to the first.
QString next(const QString &name);

} // namespace StoryBackgrounds
