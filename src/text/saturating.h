#ifndef DOMAIN_SATURATING_H
#define DOMAIN_SATURATING_H

#include <cstdint>

namespace domain::detail {

// a * b for non-negative a and b, or INT64_MAX where that does not fit.
inline std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

// a * b, or UINT64_MAX where that does not fit: a count of values or bytes.
inline std::uint64_t saturatingCount(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// a + b for non-negative a and b, or INT64_MAX where that does not fit.
inline std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

}  // namespace domain::detail

#endif
