#pragma once

// The reference server's throughput against the number of clients: its
// serving core on a thread of this process, --fast and --loop, with bare UDP
// clients on 127.0.0.1 streaming from it for a fixed time.

// false when the server could not be started or a client not registered.
bool RunServerScaling();
