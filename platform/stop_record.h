// Where the systems' signal handlers record a stop signal; read through
// caught_stop_signal(). Only for the handlers of the signals files.
#pragma once

#include <csignal>

namespace platform {

// Records `signal_number` unless a stop signal was recorded already. Safe
// inside a signal handler: it only writes a sig_atomic_t.
void record_stop(int signal_number);

}  // namespace platform
