// Running the program with a terminal of its own that a test answers: its
// standard output and error on pipes, as a script or a file manager has
// them, and the terminal only for what it asks.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tree.h"

namespace testing_tree {

struct Answered {
    RunResult result;    // standard output, standard error, exit status
    std::string screen;  // what the program wrote on its terminal
    bool asked = false;  // whether it asked (wrote "[y/N] ")
};

// Runs argv with a new terminal (a pseudo-terminal made its controlling
// one) and with HOME and XDG_STATE_HOME set to `home` and `state`; when it
// asks, types `answer` (a line, or a control character: "\x03" is Ctrl-C,
// "\x04" ends the input). With `error_on_terminal`, standard error is the
// terminal too: someone watches. `meanwhile`, when given, is done once the
// question shows, before the answer: what someone else changes while the
// person reads. A program still running after five minutes is killed, and
// its status says so.
Answered run_answering(const std::vector<std::string>& argv, const std::string& answer,
                       const std::filesystem::path& home, const std::filesystem::path& state,
                       bool error_on_terminal = false, const std::function<void()>& meanwhile = {});

}  // namespace testing_tree
