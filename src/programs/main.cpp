/*
 * Writes a 4 x 4 x 4 world over a fixed box and waits for a key. The stream and signal set-up
 * comes first, and the results directory before the results.
 */
#include <iostream>

#include <domain/announce.h>
#include <domain/world.h>

#include "files/interrupt_registry.h"
#include "programs/program_console.h"
#include "programs/results_file.h"

int main() {
    using namespace domain;
    setAnnouncementStream(&std::cout);
    detail::keepRunningWithoutConsole();
    detail::guardWritesAgainstSignals();
    World world(4, 4, 4);
    world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    detail::makeResultsDir();
    detail::writeResults(world);
    std::cout << "Programm finished! Press any key to exit." << std::endl;
    detail::awaitKey();
    return 0;
}
