#ifndef DOMAIN_VEC3_H
#define DOMAIN_VEC3_H

#include <cstdint>
#include <ostream>

#include <domain/number.h>

namespace domain {

// A fixed three-component vector of plain values; index 0 is x, 1 is y, 2 is z.
template <typename T>
class Vec3 {
public:
    // All three components zero.
    Vec3() = default;
    Vec3(T x, T y, T z) : d{x, y, z} {}

    // Sets all three components to s.
    Vec3& operator=(T s) {
        d[0] = s;
        d[1] = s;
        d[2] = s;
        return *this;
    }

    T& operator[](int i) { return d[i]; }
    T operator[](int i) const { return d[i]; }

private:
    T d[3]{};
};

using Vec3d = Vec3<double>;
using Vec3i = Vec3<std::int32_t>;

// Component-wise sum.
template <typename T>
Vec3<T> operator+(const Vec3<T>& a, const Vec3<T>& b) {
    return Vec3<T>(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}

// Each component of v multiplied by s.
template <typename T>
Vec3<T> operator*(T s, const Vec3<T>& v) {
    return Vec3<T>(v[0] * s, v[1] * s, v[2] * s);
}

// The room that toChars needs at p for one Vec3d: three numbers' room and
// the two spaces between them (the text itself is at most 41 characters).
constexpr int vec3dRoom = 3 * numberRoom + 2;

// Writes the three components of v separated by single spaces at p and
// returns the end. p must have room for vec3dRoom characters.
inline char* toChars(char* p, const Vec3d& v) {
    p = formatNumber(p, v[0]);
    *p++ = ' ';
    p = formatNumber(p, v[1]);
    *p++ = ' ';
    return formatNumber(p, v[2]);
}

// Whether a and b are written alike.
inline bool sameBits(const Vec3d& a, const Vec3d& b) {
    return sameBits(a[0], b[0]) && sameBits(a[1], b[1]) && sameBits(a[2], b[2]);
}

// Writes the components separated by single spaces, nothing before or after.
inline std::ostream& operator<<(std::ostream& out, const Vec3d& v) {
    char buf[vec3dRoom];
    return out.write(buf, toChars(buf, v) - buf);
}

}  // namespace domain

#endif
