/*
 * Defines the recorder interface's virtual destructor outside its header.
 */
#include "services/calls/MediaRecorder.h"

MediaRecorder::~MediaRecorder() = default;
