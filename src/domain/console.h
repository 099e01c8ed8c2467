#ifndef DOMAIN_CONSOLE_H
#define DOMAIN_CONSOLE_H

// The program's console, which is not the library's: both functions are
// deprecated and leave this header in the next major version. The
// announcements that used to be declared here are in <domain/announce.h>,
// included for the callers that found them here.

#include <domain/announce.h>
#include <domain/export.h>

namespace domain {

// Lets the run go on where a console write would otherwise end it: a reader
// of the console output that has gone (a pipe into a program that has
// exited), whose lost lines are simply not shown. Call it before the first
// console line.
[[deprecated("the program's own; ignore SIGPIPE yourself where your program needs it")]]
DOMAIN_API void keepRunningWithoutConsole();

// Reads one character from standard input and discards it: blocks until a
// character or the end of input arrives, also where standard input was left
// in non-blocking mode.
[[deprecated("the program's own; read standard input yourself")]]
DOMAIN_API void awaitKey();

}  // namespace domain

#endif
