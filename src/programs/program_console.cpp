#include "programs/program_console.h"

#include <domain/console.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#endif

namespace domain {

namespace {

// The platform-specific part: what a console write to a vanished reader
// does, and a standard input that has no character yet.
#ifdef _WIN32
// A write to a closed pipe fails with an error there; it raises no signal.
void ignoreLostReader() {}

// A read of the console or a pipe blocks there until it has a character.
bool noInputYet() { return false; }
void awaitInput() {}
#else
// Without this, a write to a pipe whose reader has gone raises SIGPIPE,
// which ends the process; ignored, the write fails (EPIPE) and the line is
// lost.
void ignoreLostReader() { std::signal(SIGPIPE, SIG_IGN); }

// Whether the last read failed only because standard input, left in
// non-blocking mode by whoever set it up, has no character yet.
bool noInputYet() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Blocks until standard input has a character, its end or an error.
void awaitInput() {
    pollfd in{0, POLLIN, 0};
    while (poll(&in, 1, -1) < 0 && errno == EINTR) {
    }
}
#endif

}  // namespace

void detail::keepRunningWithoutConsole() { ignoreLostReader(); }

void detail::awaitKey() {
    for (;;) {
        errno = 0;
        if (std::cin.get() != std::char_traits<char>::eof() || !noInputYet()) return;
        std::cin.clear();
        std::clearerr(stdin);
        awaitInput();
    }
}

// The deprecated public forms, compiled into the library for this release
// only.
void keepRunningWithoutConsole() { detail::keepRunningWithoutConsole(); }
void awaitKey() { detail::awaitKey(); }

}  // namespace domain
