#include <iostream>

#include <domain/console.h>
#include <domain/output.h>
#include <domain/world.h>

#include "files/interrupt_registry.h"

int main() {
    using namespace domain;
    setAnnouncementStream(&std::cout);
    keepRunningWithoutConsole();
    detail::guardWritesAgainstSignals();
    World world(4, 4, 4);
    world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    makeResultsDir();
    writeResults(world);
    std::cout << "Programm finished! Press any key to exit." << std::endl;
    awaitKey();
    return 0;
}
