/*
 * Installs one sigaction handler for SIGINT, SIGTERM and SIGHUP that only records the signal, and
 * names a signal by the system's abbreviation.
 */
#include <signal.h>
#include <string.h>

#include <csignal>
#include <string>

#include "platform/signals.h"
#include "platform/stop_record.h"

namespace platform {

namespace {

extern "C" void on_stop_signal(int signal_number) { record_stop(signal_number); }

}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted calls: a rename or a write under way completes.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

std::string signal_name(int signal_number) {
    const char* abbreviation = sigabbrev_np(signal_number);
    // When sigabbrev_np knows no abbreviation and gives null, the name falls back to "signal " and
    // the number; otherwise "INT" becomes "SIGINT".
    return abbreviation == nullptr ? "signal " + std::to_string(signal_number) : std::string("SIG") + abbreviation;
}

}  // namespace platform
