/*
 * The destructor is defaulted out of line, so its definition is emitted here.
 */
#include "core/CameraFrames.h"

CameraFrames::~CameraFrames() = default;
