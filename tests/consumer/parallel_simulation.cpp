// Each rank of an MPI job computes and writes its own slab of one grid, and
// ParaView opens out/wave.pvd and plays the steps, each read as one grid.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <domain/mpi_output.h>

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    using namespace domain;

    // The whole grid: 17 x 9 x 33 nodes over the box (0, 0, 0)-(2, 1, 4).
    const int nx = 17, ny = 9, nz = 33;
    const Vec3d origin(0, 0, 0), spacing(2.0 / (nx - 1), 1.0 / (ny - 1), 4.0 / (nz - 1));
    // This rank's slab: the nodes first..last along z, sharing the nodes of
    // its faces with its neighbours; a rank left without a cell holds none.
    const int first = (nz - 1) * rank / size, last = (nz - 1) * (rank + 1) / size;
    const Vec3i counts(nx, ny, last > first ? last - first + 1 : 0);
    std::vector<double> phi(std::size_t(nx) * ny * counts[2]);
    const ImageData block{ImageGrid{counts, origin, spacing, Vec3i(0, 0, first)},
                          {DataArray("phi", phi)},
                          {}};

    if (rank == 0) std::filesystem::create_directory("out");
    MPI_Barrier(MPI_COMM_WORLD);  // the folder stands before any rank writes
    int status = 0;
    {  // the series is destroyed at the end of this scope, before MPI_Finalize
        ParallelTimeSeries series(MPI_COMM_WORLD, "out/wave.pvd", WriteOptions{Encoding::raw});
        std::string why;  // what went wrong, the same sentence on every rank
        const double dt = 0.1;
        for (int step = 0; step < 10 && status == 0; ++step) {
            const double t = step * dt;
            for (int k = 0; k < counts[2]; ++k)
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i) {
                        const double x = i * spacing[0], z = (first + k) * spacing[2];
                        phi[i + nx * (j + std::size_t(ny) * k)] = std::sin(x - t) * std::cos(z);
                    }
            // Collective: every rank writes its slab, and all get the same result.
            if (series.write(t, block, &why)) {
                if (rank == 0) std::fprintf(stderr, "step %d not written: %s\n", step, why.c_str());
                status = 1;
            }
        }
    }
    MPI_Finalize();
    return status;
}
