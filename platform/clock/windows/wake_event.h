// What stands on Windows for a signal cutting a sleep short: the console's control handler runs
// on a thread of its own, records what came (as a POSIX signal handler does) and then wakes the
// waiter, whose sleep ends as interrupted, as ppoll's does when a signal has run.
#pragma once

namespace kvr7 {

// Ends the sleep of the waiter now, or the next one when none sleeps.  Safe from any thread.
void wakeWaiters();

}  // namespace kvr7
