#include "diag/message_setting.h"

namespace diag {

// Natively there is no user setting: the output sink alone decides what a
// box becomes.
bool MessageBoxesWanted() {
    return true;
}

} // namespace diag
