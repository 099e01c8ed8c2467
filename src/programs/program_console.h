#ifndef DOMAIN_PROGRAM_CONSOLE_H
#define DOMAIN_PROGRAM_CONSOLE_H

// The programs' console; not installed. Marked DOMAIN_API: the programs
// reach it in a shared core, which for this release still holds it for the
// deprecated forms in <domain/console.h>.

#include <domain/export.h>

namespace domain::detail {

// Lets the run go on where a console write would otherwise end it: a reader
// of the console output that has gone (a pipe into a program that has
// exited), whose lost lines are simply not shown. Call it before the first
// console line.
DOMAIN_API void keepRunningWithoutConsole();

// Reads one character from standard input and discards it: blocks until a
// character or the end of input arrives, also where standard input was left
// in non-blocking mode.
DOMAIN_API void awaitKey();

}  // namespace domain::detail

#endif
