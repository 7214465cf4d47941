#pragma once

// How a file is sent; a document is sent as a file.
enum class MediaCategory { Image, Video, Audio, Document };
