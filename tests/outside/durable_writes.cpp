// Writes with every writer that takes the durable option, for a tracer to
// watch: an image file, a time series of two steps and the program's results
// file, durable or not as asked.
//
// usage: durable_writes durable|plain FOLDER
#include <cstring>
#include <filesystem>
#include <iostream>

#include <domain/image_data.h>
#include <domain/output.h>
#include <domain/world.h>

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
    if (writeImageFile(folder / "image.vti", imageDataOf(world), options)) return 1;
    TimeSeries series(folder / "run.pvd", options);
    if (series.write(0, imageDataOf(world)) || series.write(1, imageDataOf(world))) return 1;
    std::filesystem::current_path(folder);
    makeResultsDir();
    writeResults(world, ResultsOptions{durable});
    return std::filesystem::is_regular_file("results/fields.vti") ? 0 : 1;
}
