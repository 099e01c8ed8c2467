// A finite-element mesh of mixed cells: two hexahedra, a wedge and a
// tetrahedron on top of them, a pyramid beside them, held as most
// codes hold them: point indices in one array and each cell's first index
// in another (compressed sparse rows, one more than the cells, from 0).
#include <cstdint>
#include <cstdio>
#include <vector>

#include <domain/grids.h>

int main() {
    using namespace domain;
    const std::vector<double> points{
        0, 0, 0,  1, 0, 0,  2, 0, 0,  0, 1, 0,  1, 1, 0,  2, 1, 0,   // 0-5: bottom
        0, 0, 1,  1, 0, 1,  2, 0, 1,  0, 1, 1,  1, 1, 1,  2, 1, 1,   // 6-11: top
        0.5, 0, 1.8,  0.5, 1, 1.8,                                   // 12-13: the wedge's ridge
        3, 0.5, 0.5,                                                 // 14: the pyramid's apex
        1.7, 0.5, 1.7,                                               // 15: the tetrahedron's apex
    };
    const std::vector<std::int64_t> connectivity{
        0, 1, 4, 3, 6, 7, 10, 9,      // hexahedron: its bottom face, then its top
        1, 2, 5, 4, 7, 8, 11, 10,     // hexahedron
        6, 7, 12, 9, 10, 13,          // wedge: its two triangles
        2, 5, 11, 8, 14,              // pyramid: its base, then its apex
        7, 8, 11, 15,                 // tetrahedron
    };
    const std::vector<std::int64_t> rowStarts{0, 8, 16, 22, 27, 31};
    const std::vector<std::uint8_t> types{12, 12, 13, 14, 10};  // VTK's cell types
    const std::vector<std::int32_t> material{1, 1, 2, 3, 2};     // one per cell
    std::vector<float> temperature;                              // one per point
    for (std::size_t p = 0; p < points.size() / 3; ++p)
        temperature.push_back(float(20 + 5 * points[3 * p] + points[3 * p + 2]));

    const UnstructuredData data{
        UnstructuredGrid{DataArray("points", points.data(), points.size() / 3, 3),
                         DataArray("connectivity", connectivity.data(), connectivity.size()),
                         DataArray("offsets", rowStarts.data(), rowStarts.size()),
                         DataArray("types", types.data(), types.size())},
        {DataArray("temperature", temperature.data(), temperature.size())},
        {DataArray("material", material.data(), material.size())}};
    const WriteOptions options{zlibAvailable() ? Encoding::zlib : Encoding::raw};
    if (const std::error_code e = writeFile("mesh.vtu", data, options)) {
        std::fprintf(stderr, "mesh.vtu not written: %s\n", refusalOf(data, options).message.c_str());
        return 1;
    }
}
