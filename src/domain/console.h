#ifndef DOMAIN_CONSOLE_H
#define DOMAIN_CONSOLE_H

#include <ostream>

#include <domain/export.h>

namespace domain {

// Lets the run go on where a console write would otherwise end it: a reader
// of the console output that has gone (a pipe into a program that has
// exited), whose lost lines are simply not shown. Call it before the first
// console line.
DOMAIN_API void keepRunningWithoutConsole();

// Reads one character from standard input and discards it: blocks until a
// character or the end of input arrives, also where standard input was left
// in non-blocking mode.
DOMAIN_API void awaitKey();

// Sets the stream that fields and worlds announce themselves on ("Field
// Constructor!", "World Constructor!", "Field Destructor!"); nullptr, the
// default, keeps them off, so that a library's user sees none. The programs
// domain and domain-mpi set std::cout. Returns the stream set before, so
// that it can be put back.
DOMAIN_API std::ostream* setAnnouncementStream(std::ostream* out);

// Writes line and a line end to the announcement stream and flushes it; an
// exception that the stream throws reaches the caller.
DOMAIN_API void announce(const char* line);

// announce for the destructor of an object made while exceptionsWhenMade
// exceptions were on their way (std::uncaught_exceptions() then): nothing
// is written while an exception thrown since is on its way, and an
// exception of the stream's is not passed on but left in the stream's state
// (badbit), where the caller's next use of it meets it. A destructor that
// throws would end the program wherever a container or a smart pointer
// runs it.
DOMAIN_API void announceEnd(const char* line, int exceptionsWhenMade) noexcept;

}  // namespace domain

#endif
