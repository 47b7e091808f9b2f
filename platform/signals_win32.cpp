/*
 * Catches SIGINT, SIGTERM and SIGBREAK through the C runtime's signal, recording each, and names
 * those three, any other by its number.
 */
#include <csignal>
#include <string>

#include "platform/signals.h"
#include "platform/stop_record.h"

namespace platform {

namespace {

extern "C" void on_stop_signal(int signal_number) {
    record_stop(signal_number);
    // The C runtime resets the handler after each signal.
    std::signal(signal_number, on_stop_signal);
}

}  // namespace

void catch_stop_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal_number, on_stop_signal);
}

std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGBREAK: return "SIGBREAK";
        default: return "signal " + std::to_string(signal_number);
    }
}

}  // namespace platform
