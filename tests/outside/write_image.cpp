// Writes the World of NX x NY x NZ nodes over the driver's box, whole, in
// one file through the general writer: what the parallel data set must hold.
//
// usage: write_image NX NY NZ ascii|base64|raw|zlib|lz4|lzma FILE
#include <cstdlib>
#include <iostream>
#include <string>

#include <domain/image_data.h>
#include <domain/world.h>

#include "format/encoding_names.h"

int main(int argc, char** argv) {
    using namespace domain;
    if (argc != 6) {
        std::cerr << "usage: write_image NX NY NZ ascii|base64|raw|zlib|lz4|lzma FILE" << std::endl;
        return 2;
    }
    const std::string name = argv[4];
    Encoding encoding;
    if (!detail::encodingNamed(name, encoding)) return 2;
    World world(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    return writeImageFile(argv[5], imageDataOf(world), WriteOptions{encoding, 1}) ? 1 : 0;
}
