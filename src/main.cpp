/*
 * Builds a World of 4 by 4 by 4 nodes, writes its results and awaits a key.
 */
#include <iostream>

#include "output.h"
#include "world.h"

int main() {
    keepRunningWithoutConsole();
    World world(4, 4, 4);
    world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    makeResultsDir();
    writeResults(world);
    std::cout << "Programm finished! Press any key to exit." << std::endl;
    awaitKey();
    return 0;
}
