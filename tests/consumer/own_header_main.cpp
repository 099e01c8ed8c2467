// Includes the consumer's own output.h and the library's <domain/output.h>,
// and writes the driver's file with the library's.
#include <fstream>

#include "output.h"
#include <domain/encoding.h>
#include <domain/output.h>
#include <domain/world.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    domain::World world(4, 4, 4);
    world.setDomain(domain::Vec3d(-1, -1, 0), domain::Vec3d(2, 2, 3));
    std::ofstream out(argv[1]);
    const std::error_code e = domain::writeSixDigitImageData(out, world);
    out.close();
    return e || out.fail() ? 1 : consumer::written;
}
