/*
 * The destructor is defaulted out of line, so its definition is emitted here.
 */
#include "core/SoundEffect.h"

SoundEffect::~SoundEffect() = default;
