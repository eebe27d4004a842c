#pragma once

#include "platform/platform.h"

// Takes at most one message off the thread's queue into `message`, never
// waiting for one: true when a message was taken. The queue is looked at
// first, since GetMessageA would block on an empty one.
inline bool TakeWaitingMessage(MSG& message)
{
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) == 0) {
        return false;
    }
    GetMessageA(&message, nullptr, 0, 0);
    return true;
}
