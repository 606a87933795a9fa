#pragma once

// Ten seconds of frames of the noisy clip's shape, as the reference server
// would demux them, for benchmarks that serve it.

#include "tools/server/media.h"

Media MakeClipLikeMedia();
