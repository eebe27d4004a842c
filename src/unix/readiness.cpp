#include "unix/readiness.h"

namespace {

// The one readiness memory of the run (see readiness.h for why it is global).
Readiness readiness;

}  // namespace

Readiness& ReadinessMemory()
{
    return readiness;
}
