#ifndef DOMAIN_FIELD_H
#define DOMAIN_FIELD_H

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <ostream>
#include <system_error>

#include <domain/announce.h>
#include <domain/error.h>
#include <domain/export.h>
#include <domain/vec3.h>

namespace domain {

// The most nodes that a Field or World holds: 2^31, so that the flat index of
// every node fits the signed 32-bit int that the fields are indexed by.
constexpr std::uint64_t maxNodes = std::uint64_t(1) << 31;

// Why a Field or World of nx*ny*nz nodes cannot be made: a negative count
// (WriteError::negativeCount) or more than maxNodes nodes
// (WriteError::tooManyNodes), each equal to std::errc::invalid_argument; no
// code where it can. A zero count makes no nodes whatever the others are.
inline std::error_code nodeCountError(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    if (nx < 0 || ny < 0 || nz < 0) return WriteError::negativeCount;
    if (nx == 0 || ny == 0 || nz == 0) return {};
    const std::uint64_t x = std::uint64_t(nx), y = std::uint64_t(ny), z = std::uint64_t(nz);
    // Each count at most 2^31, so the layer fits in 64 bits.
    if (x > maxNodes || y > maxNodes || z > maxNodes || x * y > maxNodes / z)
        return WriteError::tooManyNodes;
    return {};
}

namespace detail {

// nx*ny*nz for the constructors of Field and World, which cannot return a
// code: counts that nodeCountError refuses fail as new[] fails for an array
// that cannot be made (std::bad_array_new_length).
inline std::uint32_t checkedNodeCount(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    if (nodeCountError(nx, ny, nz)) throw std::bad_array_new_length();
    return static_cast<std::uint32_t>(std::uint64_t(nx) * std::uint64_t(ny) * std::uint64_t(nz));
}

}  // namespace detail

// Deprecated, to be removed in the next major version: the count, or
// std::bad_array_new_length where nodeCountError gives a code.
[[deprecated("use nodeCountError, which returns a std::error_code")]]
inline std::uint32_t checkedNodeCount(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    return detail::checkedNodeCount(nx, ny, nz);
}

// A grid-shaped array of nx*ny*nz values of T (double or Vec3d), one per node.
template <typename T>
class Field {
public:
    // Announces itself (see setAnnouncementStream) and holds countX*countY*countZ
    // zeros. Counts of more than maxNodes nodes fail as new[] fails for an
    // array that cannot be made (std::bad_array_new_length), before the
    // announcement and before anything is allocated: a constructor cannot
    // return a std::error_code (nodeCountError says beforehand why).
    Field(std::uint32_t countX, std::uint32_t countY, std::uint32_t countZ)
        : nx(countX), ny(countY), nz(countZ) {
        const std::uint32_t n = detail::checkedNodeCount(nx, ny, nz);
        announce("Field Constructor!");
        data.reset(new T[n]);
        for (std::uint32_t i = 0; i < n; ++i) data[i] = 0.0;
    }

    // Announces its end (see announceEnd), then releases the array.
    ~Field() { announceEnd("Field Destructor!", exceptionsWhenMade); }

    // The field owns its array alone: a copy would release it twice.
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Element count: nx*ny*nz, at most maxNodes.
    std::uint32_t size() const { return nx * ny * nz; }

    // Flat index of node (i, j, k): i + nx*(j + ny*k), i fastest. Below
    // size() for every node, so it always fits an int.
    int index(int i, int j, int k) const {
        using u = std::uint32_t;
        return static_cast<int>(u(i) + nx * (u(j) + ny * u(k)));
    }

    // Element at flat index n; n is not checked against the count.
    T& operator[](int n) { return data[n]; }
    const T& operator[](int n) const { return data[n]; }

    // Element of node (i, j, k), at index(i, j, k); not checked against the
    // counts.
    T& operator()(int i, int j, int k) { return data[index(i, j, k)]; }
    const T& operator()(int i, int j, int k) const { return data[index(i, j, k)]; }

    // The elements in flat order, all size() of them.
    const T* begin() const { return data.get(); }
    const T* end() const { return data.get() + size(); }

    const std::uint32_t nx;
    const std::uint32_t ny;
    const std::uint32_t nz;

private:
    std::unique_ptr<T[]> data;
    // The exceptions on their way when the field was made.
    const int exceptionsWhenMade = std::uncaught_exceptions();
};

// Writes f's text form to out: one line per k-layer, nz in all, each of
// nx*ny entries in flat order and every entry followed by one space; the
// stream is not flushed. Defined for Field<double> and Field<Vec3d>.
template <typename T>
std::ostream& operator<<(std::ostream& out, const Field<T>& f);

extern template DOMAIN_API std::ostream& operator<<(std::ostream& out, const Field<double>& f);
extern template DOMAIN_API std::ostream& operator<<(std::ostream& out, const Field<Vec3d>& f);

}  // namespace domain

#endif
