#pragma once

#include <QtCore/QString>

class QWidget;

// The strip that holds a row of tabs or tool buttons above or below a
// panel's content, set off from it by a divider line on one edge.
namespace EdgeLineBar {

enum class Edge { Top, Bottom };

// An empty bar; the caller gives it its layout.
QWidget *make(QWidget *parent, const QString &objectName, Edge edge);

} // namespace EdgeLineBar
