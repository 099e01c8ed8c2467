#ifndef DOMAIN_WORLD_ARRAYS_H
#define DOMAIN_WORLD_ARRAYS_H

// The program's World as the writers see it: its four arrays; not installed.

#include <array>

#include <domain/world.h>

#include "format/layout.h"

namespace domain::detail {

// The World's four arrays, NodeVol, phi, rho and ef, with the names and in
// the order of the program's file: the one place that says them.
std::array<ArrayRef, 4> worldArrays(const World& w);

// worldArrays' names, types and components, without values: what a parallel
// index declares for the World's pieces.
std::array<ArrayRef, 4> worldArrayDeclarations();

}  // namespace domain::detail

#endif
