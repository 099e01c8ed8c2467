#ifndef DOMAIN_ANNOUNCE_H
#define DOMAIN_ANNOUNCE_H

#include <ostream>

#include <domain/export.h>

namespace domain {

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
