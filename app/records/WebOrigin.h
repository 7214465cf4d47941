#pragma once

#include <QtCore/QString>

// The product's web origin for links the records build (sticker pack links).
// Kept behind one function so the records need nothing else of the app's
// configuration.
QString webOrigin();
