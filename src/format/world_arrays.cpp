#include "format/world_arrays.h"

namespace domain::detail {

static_assert(sizeof(Vec3d) == 3 * sizeof(double), "a Vec3d field must be its doubles in a row");

namespace {

// The World's four arrays over the given values, `tuples` each: the one
// list of their names, order, types and components.
std::array<ArrayRef, 4> worldArrayList(const double* nodeVol, const double* phi, const double* rho,
                                       const Vec3d* ef, std::uint64_t tuples) {
    const auto bytes = [](const void* p) { return static_cast<const unsigned char*>(p); };
    return {ArrayRef{"NodeVol", DataType::float64, bytes(nodeVol), tuples, 1},
            ArrayRef{"phi", DataType::float64, bytes(phi), tuples, 1},
            ArrayRef{"rho", DataType::float64, bytes(rho), tuples, 1},
            ArrayRef{"ef", DataType::float64, bytes(ef), tuples, 3}};
}

}  // namespace

std::array<ArrayRef, 4> worldArrays(const World& w) {
    return worldArrayList(w.nodeVol.begin(), w.phi.begin(), w.rho.begin(), w.ef.begin(),
                          w.nodeVol.size());
}

std::array<ArrayRef, 4> worldArrayDeclarations() {
    return worldArrayList(nullptr, nullptr, nullptr, nullptr, 0);
}

}  // namespace domain::detail
