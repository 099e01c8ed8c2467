#ifndef DOMAIN_FIELD_H
#define DOMAIN_FIELD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>

#include "vec3.h"

// A grid-shaped array of nx*ny*nz values of T (double or Vec3d), one per node.
template <typename T>
class Field {
public:
    // Announces itself on standard output and holds nx*ny*nz zeros.
    Field(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz) : nx(nx), ny(ny), nz(nz) {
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

    // Element count; it must fit in 32 bits.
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

    const std::uint32_t nx;
    const std::uint32_t ny;
    const std::uint32_t nz;

private:
    std::unique_ptr<T[]> data;
};

// Characters that a field's text form collects before it writes them to the
// stream: enough that each write costs the file system little, few enough
// that the block stays in the processor's cache while it is filled.
constexpr std::size_t textBlockChars = std::size_t(1) << 16;

// Writes one line per k-layer, nz in all, each of nx*ny entries in flat order
// and every entry followed by one space. Numbers are formatted into a block
// of at most textBlockChars that goes to the stream whole, a run of equal
// values formatted once; the stream is not flushed.
template <typename T>
std::ostream& operator<<(std::ostream& out, const Field<T>& f) {
    // The whole text when it is short, else blocks of textBlockChars.
    constexpr std::size_t room = maxVec3dChars + 1;
    const std::size_t whole = std::size_t(f.nx) * f.ny * f.nz * room + f.nz + room;
    const std::size_t blockChars = whole < textBlockChars ? whole : textBlockChars;
    const std::unique_ptr<char[]> storage(new char[blockChars]);
    char* const block = storage.get();
    // Past this, one more entry and its space might not fit.
    char* const full = block + blockChars - room;
    char* p = block;
    // Every write into the block, line feeds included, is preceded by this.
    auto makeRoom = [&] {
        if (p > full) {
            out.write(block, p - block);
            p = block;
        }
    };
    const std::uint32_t layer = f.nx * f.ny;
    int n = 0;
    for (std::uint32_t k = 0; k < f.nz; ++k) {
        for (std::uint32_t c = 0; c < layer;) {
            makeRoom();
            char* const entry = p;
            p = toChars(p, f[n]);
            *p++ = ' ';
            // The entries right after it in the layer that hold the same value,
            // as many as the block has room for, are copies of its text: copied
            // in doubling spans, each from the copies already made.
            const std::size_t unit = static_cast<std::size_t>(p - entry);
            const std::size_t fit = static_cast<std::size_t>(block + blockChars - p) / unit;
            std::uint32_t same = 0;
            while (c + 1 + same < layer && same < fit && sameBits(f[n + 1 + int(same)], f[n])) ++same;
            for (std::size_t left = unit * same, made = unit; left > 0;) {
                const std::size_t span = left < made ? left : made;
                std::memcpy(p, entry, span);
                p += span;
                made += span;
                left -= span;
            }
            c += 1 + same;
            n += 1 + static_cast<int>(same);
        }
        makeRoom();
        *p++ = '\n';
    }
    return out.write(block, p - block);
}

#endif
