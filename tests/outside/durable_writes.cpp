// Writes with every writer that takes the durable option, for a tracer to
// watch: an image file, a time series of two steps and the program's results
// file, durable or not as asked. Says on standard output how each write
// ended ("image: ok", or the reason), and goes on after a failure.
//
// usage: durable_writes durable|plain FOLDER
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <domain/image_data.h>
#include "programs/results_file.h"
#include <domain/world.h>

namespace {

void report(const char* what, std::error_code e) {
    std::cout << what << ": " << (e ? e.message() : "ok") << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace domain;
    if (argc != 3 || (std::strcmp(argv[1], "durable") != 0 && std::strcmp(argv[1], "plain") != 0)) {
        std::cerr << "usage: durable_writes durable|plain FOLDER" << std::endl;
        return 2;
    }
    const bool durable = std::strcmp(argv[1], "durable") == 0;
    const std::filesystem::path folder = argv[2];
    World world(3, 3, 3);
    world.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    WriteOptions options;
    options.durable = durable;
    report("image", writeImageFile(folder / "image.vti", imageDataOf(world), options));
    TimeSeries series(folder / "run.pvd", options);
    report("step 0", series.write(0, imageDataOf(world)));
    report("step 1", series.write(1, imageDataOf(world)));
    std::filesystem::current_path(folder);
    detail::makeResultsDir();
    // Its failure goes to standard error, as the program's does.
    detail::writeResults(world, durable);
    return 0;
}
