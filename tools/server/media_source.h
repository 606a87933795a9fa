#pragma once

// Demuxes a real file with libavformat into the frames the server sends:
// the first MPEG-4 Part 2 video stream and the first GSM 6.10 audio stream
// in Microsoft framing. Either may be missing, not both.

#include <string>

#include "tools/server/media.h"

// false with a message for the user when the file cannot be served.
bool LoadMedia(const std::string& path, Media& media, std::string& error);
