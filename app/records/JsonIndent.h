#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

// Lays out valid JSON text with two blanks of indent per level, one member or
// element a line. Texts, numbers and the order of members are copied as they
// stand, so what the server wrote is what the file holds.
namespace JsonIndent {

QByteArray indented(QByteArrayView validJson);

} // namespace JsonIndent
