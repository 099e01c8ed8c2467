// A shared library of the consumer's that writes the driver's file.
#include <fstream>

#include <domain/encoding.h>
#include <domain/world.h>

int writeDriverFile(const char* path) {
    domain::World world(4, 4, 4);
    world.setDomain(domain::Vec3d(-1, -1, 0), domain::Vec3d(2, 2, 3));
    std::ofstream out(path);
    const std::error_code e = domain::writeSixDigitImageData(out, world);
    out.close();
    return e || out.fail() ? 1 : 0;
}
