#include "answering.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace testing_tree {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Answered run_answering(const std::vector<std::string>& argv, const std::string& answer,
                       const std::filesystem::path& home, const std::filesystem::path& state,
                       bool error_on_terminal, const std::function<void()>& meanwhile) {
    int master = -1;
    int slave = -1;
    check(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "openpty");
    int out_pipe[2];
    int err_pipe[2];
    check(pipe2(out_pipe, O_CLOEXEC) == 0 && pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    std::vector<std::string> words = argv;
    std::vector<char*> raw;
    for (std::string& word : words) raw.push_back(word.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    check(child >= 0, "fork");
    if (child == 0) {
        // A session of its own, whose controlling terminal is the new one:
        // /dev/tty is that, whatever the test's own terminal is.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(error_on_terminal ? slave : err_pipe[1], STDERR_FILENO);
        close(master);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(slave);
    close(out_pipe[1]);
    close(err_pipe[1]);
    Answered answered;
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
    std::string* sinks[3] = {&answered.result.out, &answered.result.err, &answered.screen};
    // The pipes end when the program does; the terminal may stay open
    // until then, or say EIO once its last user is gone.
    int open_pipes = 2;
    // A program that never asks as expected, or never ends, fails the test
    // instead of holding the whole run: it is killed after a generous while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (open_pipes > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            answered.result.err += "\n[killed by the test: it neither asked as expected nor ended]\n";
            break;
        }
        if (poll(fds, 3, 1000) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            close(fds[i].fd);
            fds[i].fd = -1;
            if (i < 2) --open_pipes;
        }
        if (!answered.asked && answered.screen.find("[y/N] ") != std::string::npos) {
            answered.asked = true;
            if (meanwhile) meanwhile();
            check(write(master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()), "write");
        }
    }
    if (fds[2].fd >= 0) {
        // What the terminal still holds.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) answered.screen.append(buffer, got);
        close(master);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    answered.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return answered;
}

}  // namespace testing_tree
