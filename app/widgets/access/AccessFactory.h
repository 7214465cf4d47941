#pragma once

class QObject;

// The accessible interfaces of our own: lists with painted rows
// (PaintedRows) and checkable push and tool buttons. Installed once at start
// and again (harmlessly) by the first view that needs it.
namespace AccessFactory {
void install();
// Qt makes an object's accessible item early (as the object is built) and
// keeps it: forgets the item made before the object became ours.
void renew(QObject *object);
} // namespace AccessFactory
