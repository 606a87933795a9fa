/*
 * Alternates between sleeping until input arrives and draining the message queue.
 */
#include "bench/wine/message_wait.h"

void WaitDispatching(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
