// Builds the driver's world and writes its image data into the file named
// by the first argument.
#include <fstream>

#include <domain/encoding.h>
#include <domain/world.h>

using namespace domain;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    World world(4, 4, 4);
    world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    std::ofstream out(argv[1]);
    const std::error_code e = writeSixDigitImageData(out, world);
    out.close();
    return e || out.fail() ? 1 : 0;
}
