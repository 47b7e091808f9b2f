/*
 * Holds the first stop signal that a handler records; later signals leave it as it is, and
 * caught_stop_signal reads it.
 */
#include "platform/signals.h"
#include "platform/stop_record.h"

namespace platform {

namespace {

volatile std::sig_atomic_t stop_signal = 0;

}  // namespace

void record_stop(int signal_number) {
    if (stop_signal == 0) stop_signal = signal_number;
}

int caught_stop_signal() { return stop_signal; }

}  // namespace platform
