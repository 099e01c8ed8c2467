// Writes the flat World of 8 x 8 x 1 nodes over (0, 0, 0) - (1, 1, 0),
// a square of area 1, in one encoding through writeImageData.
//
// usage: flat_world ascii|base64|raw|zlib FILE
#include <fstream>
#include <iostream>
#include <string>

#include <domain/encoding.h>
#include <domain/image_data.h>
#include <domain/world.h>

#include "format/encoding_names.h"

int main(int argc, char** argv) {
    using namespace domain;
    if (argc != 3) {
        std::cerr << "usage: flat_world ascii|base64|raw|zlib FILE" << std::endl;
        return 2;
    }
    const std::string name = argv[1];
    Encoding encoding;
    if (!detail::encodingNamed(name, encoding)) return 2;
    setAnnouncementStream(nullptr);
    World world(8, 8, 1);
    world.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 0));
    std::ofstream out(argv[2], std::ios::binary);
    const std::error_code e = encoding == Encoding::ascii
                                  ? writeSixDigitImageData(out, world)
                                  : writeImageData(out, imageDataOf(world), {encoding});
    out.close();
    return e || out.fail() ? 1 : 0;
}
