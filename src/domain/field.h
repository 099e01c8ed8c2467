#ifndef DOMAIN_FIELD_H
#define DOMAIN_FIELD_H

#include <cstdint>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>

#include <domain/text_block.h>
#include <domain/vec3.h>

namespace domain {

// A grid-shaped array of nx*ny*nz values of T (double or Vec3d), one per node.
template <typename T>
class Field {
public:
    // Announces itself on standard output and holds nx*ny*nz zeros. Counts
    // whose product does not fit in 32 bits fail as new[] fails for an array
    // that cannot be made (std::bad_array_new_length), before the
    // announcement and before anything is allocated.
    Field(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz)
        : nx(nx), ny(ny), nz(checkedCount(nx, ny, nz)) {
        std::cout << "Field Constructor!" << std::endl;
        const std::uint32_t n = size();
        data.reset(new T[n]);
        for (std::uint32_t i = 0; i < n; ++i) data[i] = 0.0;
    }

    // Announces its end on standard output, then releases the array.
    ~Field() { std::cout << "Field Destructor!" << std::endl; }

    // The field owns its array alone: a copy would release it twice.
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Element count: nx*ny*nz, which fits in 32 bits.
    std::uint32_t size() const { return nx * ny * nz; }

    // Flat index of node (i, j, k).
    // i + nx*(j + ny*k): i fastest
    int index(int i, int j, int k) const {
        using u = std::uint32_t;
        return static_cast<int>(u(i) + nx * (u(j) + ny * u(k)));
    }

    // Element at flat index n; n is not checked against the count.
    T& operator[](int n) { return data[n]; }
    const T& operator[](int n) const { return data[n]; }

    // The elements in flat order, all size() of them, also those that a
    // signed index cannot reach.
    const T* begin() const { return data.get(); }
    const T* end() const { return data.get() + size(); }

    const std::uint32_t nx;
    const std::uint32_t ny;
    const std::uint32_t nz;

private:
    // nz, once nx*ny*nz is known to fit in 32 bits.
    static std::uint32_t checkedCount(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz) {
        const std::uint64_t layer = std::uint64_t(nx) * ny;
        if (nz != 0 && layer > UINT32_MAX / nz) throw std::bad_array_new_length();
        return nz;
    }

    std::unique_ptr<T[]> data;
};

// Puts f's text form into b: one line per k-layer, nz in all, each of nx*ny
// entries in flat order and every entry followed by one space. A run of
// equal neighbours in a layer is formatted once and copied.
template <typename T>
void appendText(TextBlock& b, const Field<T>& f) {
    const std::uint32_t layer = f.nx * f.ny;
    const T* v = f.begin();
    for (std::uint32_t k = 0; k < f.nz; ++k) {
        for (std::uint32_t left = layer; left > 0;) {
            const std::size_t unit = b.putEntry(*v);
            std::uint32_t same = 0;
            while (same + 1 < left && sameBits(v[same + 1], *v)) ++same;
            b.repeatLast(unit, same);
            v += same + 1;
            left -= same + 1;
        }
        b.put('\n');
    }
}

// Writes f's text form to out through a block of its own, no larger than the
// text needs; the stream is not flushed.
template <typename T>
std::ostream& operator<<(std::ostream& out, const Field<T>& f) {
    const std::uint64_t chars = std::uint64_t(f.size()) * TextBlock::entryRoom + f.nz;
    TextBlock b(out, chars < textBlockChars ? static_cast<std::size_t>(chars) : textBlockChars);
    appendText(b, f);
    b.flush();
    return out;
}

}  // namespace domain

#endif
