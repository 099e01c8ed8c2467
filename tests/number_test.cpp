// The number text form must be what a default-formatted stream and the C
// library's %g write, for every double.
#include <domain/number.h>

#include "text/number_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "number_cases.h"

using namespace domain;

// The build says which path it made; the suite tests all three.
#if defined(DOMAIN_NUMBER_FALLBACK)
static_assert(!DOMAIN_NUMBER_FAST_PATH, "the fallback build must use std::to_chars alone");
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static_assert(DOMAIN_NUMBER_FAST_PATH, "a little-endian GCC or Clang takes the fast path");
#endif
#if defined(DOMAIN_NUMBER_PORTABLE_MULTIPLY)
static_assert(DOMAIN_NUMBER_MULTIPLY == DOMAIN_NUMBER_MULTIPLY_PORTABLE,
              "the portable build must multiply in 32-bit halves");
#elif defined(__SIZEOF_INT128__)
static_assert(DOMAIN_NUMBER_MULTIPLY == DOMAIN_NUMBER_MULTIPLY_INT128,
              "where 128-bit integers exist, the product is one");
#endif

namespace {

std::string formatted(double x) {
    char buf[numberRoom];
    return std::string(buf, formatNumber(buf, x));
}

std::string viaStream(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// A count of values as DOMAIN_NUMBER_VALUES gives it: decimal digits alone,
// above 0 and within 64 bits; nothing where the text is anything else.
std::optional<std::uint64_t> parseCount(const std::string& text) {
    std::uint64_t n = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || ptr != end || n == 0) return std::nullopt;
    return n;
}

// Values of each kind compared per test run: 10^6, or as many as
// DOMAIN_NUMBER_VALUES says; nothing where it says no count.
std::optional<std::uint64_t> valuesPerKind() {
    const char* s = std::getenv("DOMAIN_NUMBER_VALUES");
    return s ? parseCount(s) : 1000000;
}

// What was wrong with x, as "its bits: wrote ..., %g writes ..."; empty where
// it was written as %g writes it.
std::string mismatch(double x) {
    const std::string got = formatted(x);
    const std::string want = printfG(x);
    if (got == want) return "";
    char bits[32];
    std::snprintf(bits, sizeof bits, "%a", x);
    return std::string(bits) + ": wrote " + got + ", %g writes " + want;
}

// How many of values are written otherwise than %g writes them; the first
// five are reported.
std::uint64_t printfMismatches(const std::vector<double>& values) {
    std::uint64_t bad = 0;
    for (const double x : values) {
        const std::string wrong = mismatch(x);
        if (!wrong.empty() && ++bad <= 5) ADD_FAILURE() << wrong;
    }
    std::cerr << values.size() << " values compared with %g, " << bad << " differ\n";
    return bad;
}

// Compares `count` values of one kind, spread over the machine's cores with a
// seed per share; returns the first few that differ.
std::vector<std::string> mismatches(NumberKind kind, std::uint64_t count) {
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::vector<std::string>> found(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            NumberSource source(1000 * static_cast<std::uint64_t>(kind) + t);
            const std::uint64_t share = count / threads + (t < count % threads);
            for (std::uint64_t n = 0; n < share && found[t].size() < 5; ++n) {
                std::string wrong = mismatch(source.next(kind));
                if (!wrong.empty()) found[t].push_back(std::move(wrong));
            }
        });
    }
    for (auto& th : pool) th.join();
    std::vector<std::string> all;
    for (const auto& f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

}  // namespace

class NumberKinds : public ::testing::TestWithParam<NumberKind> {};

TEST_P(NumberKinds, MatchPrintfOnEveryValue) {
    const std::optional<std::uint64_t> values = valuesPerKind();
    ASSERT_TRUE(values) << "DOMAIN_NUMBER_VALUES=\"" << std::getenv("DOMAIN_NUMBER_VALUES")
                        << "\" is not a count of values (decimal digits, above 0)";
    const std::uint64_t count = *values;
    const auto bad = mismatches(GetParam(), count);
    std::cerr << kindName(GetParam()) << ": " << count << " values compared with %g, "
              << (bad.empty() ? "none" : "some") << " differ\n";
    EXPECT_TRUE(bad.empty()) << bad.size() << "+ of " << count << " values differ, first "
                             << bad.front();
}

INSTANTIATE_TEST_SUITE_P(Random, NumberKinds,
                         ::testing::Values(NumberKind::nodeVolumes, NumberKind::uniform,
                                           NumberKind::randomBits, NumberKind::nearTies,
                                           NumberKind::exactTies),
                         [](const ::testing::TestParamInfo<NumberKind>& info) {
                             return kindName(info.param);
                         });

// DOMAIN_NUMBER_VALUES as the comparison reads it; count 0 where it refuses
// the text.
struct CountText {
    const char* text;
    std::uint64_t count;
    const char* label = nullptr;  // the row's name where the text is not one
};

void PrintTo(const CountText& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ValueCounts : public ::testing::TestWithParam<CountText> {};

TEST_P(ValueCounts, ReadOrRefused) {
    EXPECT_EQ(parseCount(GetParam().text).value_or(0), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ValueCounts,
    ::testing::Values(CountText{"1", 1}, CountText{"1000000", 1000000},
                      CountText{"100000000", 100000000},
                      CountText{"18446744073709551615", 18446744073709551615u},
                      CountText{"", 0, "empty"}, CountText{"0", 0}, CountText{"abc", 0},
                      CountText{"1e8", 0}, CountText{"12x", 0}, CountText{"-5", 0, "minus5"},
                      CountText{"+5", 0, "plus5"}, CountText{" 5", 0, "space5"},
                      CountText{"5 ", 0, "5space"}, CountText{"18446744073709551616", 0}),
    [](const ::testing::TestParamInfo<CountText>& info) {
        return std::string(info.param.label ? info.param.label : info.param.text);
    });

TEST(NumberFormat, MatchesPrintfAroundEveryPowerOfTwoAndTen) {
    EXPECT_EQ(printfMismatches(powersAndNeighbours(4)), 0u);
}

TEST(NumberFormat, ExactTiesRoundToEven) {
    EXPECT_EQ(formatted(12345.25), "12345.2");
    EXPECT_EQ(formatted(12345.75), "12345.8");
    EXPECT_EQ(formatted(0.0009765625), "0.000976562");
    EXPECT_EQ(formatted(1234565.0), "1.23456e+06");
    EXPECT_EQ(formatted(1234575.0), "1.23458e+06");
}

// Every exact six-digit tie m / 2^i (exactTiesOf): each row one i.
class ExactTies : public ::testing::TestWithParam<int> {};

TEST_P(ExactTies, RoundAsPrintf) { EXPECT_EQ(printfMismatches(exactTiesOf(GetParam())), 0u); }

INSTANTIATE_TEST_SUITE_P(Sweep, ExactTies, ::testing::Range(0, 11),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "MOver2Pow" + std::to_string(info.param);
                         });

// Where the decimal exponent steps and where a wrong threshold or scale
// shows first.
TEST(NumberFormat, MatchesPrintfJustAboveAndBelowEveryPowerOfTen) {
    EXPECT_EQ(printfMismatches(aroundPowersOfTen()), 0u);
}

// The named edges: what a stream writes, what %g writes and how it is spelt.
struct Edge {
    double x;
    const char* text;
    const char* label = nullptr;  // the row's name where the text is not enough
};

void PrintTo(const Edge& e, std::ostream* os) { *os << e.text; }

// A test name from a number's text: 1e-05 is 1eMinus05, 0.125 is 0_125.
std::string rowName(const Edge& e) {
    std::string name;
    for (const char c : std::string(e.label ? e.label : e.text)) {
        if (c == '-') name += "Minus";
        else if (c == '+') name += "Plus";
        else if (c == '.') name += '_';
        else name += c;
    }
    return name;
}

class NumberEdges : public ::testing::TestWithParam<Edge> {};

TEST_P(NumberEdges, MatchStreamAndPrintf) {
    const Edge e = GetParam();
    EXPECT_EQ(formatted(e.x), e.text);
#ifdef _WIN32
    // Windows' printf and streams spell a NaN their own way; the formatter
    // spells it as glibc does, everywhere.
    if (std::isnan(e.x)) return;
#endif
    EXPECT_EQ(viaStream(e.x), e.text);
    EXPECT_EQ(printfG(e.x), e.text);
}

using limits = std::numeric_limits<double>;

// A NaN with the given sign and payload bits.
double nanWith(bool negative, std::uint64_t payload) {
    const std::uint64_t bits = std::uint64_t(negative) << 63 | std::uint64_t(0x7ff) << 52 | payload;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

INSTANTIATE_TEST_SUITE_P(
    Named, NumberEdges,
    ::testing::Values(Edge{0.0, "0"}, Edge{-0.0, "-0"}, Edge{1.0, "1"}, Edge{-1.0, "-1"},
                      Edge{0.125, "0.125"}, Edge{1e-05, "1e-05"}, Edge{0.0001, "0.0001"},
                      Edge{0.00012345678, "0.000123457"}, Edge{9.999995e-05, "0.0001", "9.999995e-05"},
                      Edge{9.999994e-05, "9.99999e-05", "9.999994e-05"}, Edge{123456.0, "123456"},
                      Edge{999999.4, "999999", "999999.4"}, Edge{999999.5, "1e+06", "999999.5"},
                      Edge{1e+06, "1e+06"}, Edge{1234567.0, "1.23457e+06"},
                      Edge{-1234567.0, "-1.23457e+06"}, Edge{0.1 + 0.2, "0.3"},
                      Edge{1.0 / 3.0, "0.333333"}, Edge{1e+100, "1e+100"},
                      Edge{-limits::max(), "-1.79769e+308"}, Edge{limits::min(), "2.22507e-308"},
                      Edge{limits::denorm_min(), "4.94066e-324"}, Edge{limits::infinity(), "inf"},
                      Edge{-limits::infinity(), "-inf"}, Edge{limits::quiet_NaN(), "nan"},
                      Edge{-limits::quiet_NaN(), "-nan"},
                      Edge{nanWith(false, 0x8000000000001), "nan", "nan_payload"},
                      Edge{nanWith(true, 0xfffffffffffff), "-nan", "-nan_payload"},
                      Edge{nanWith(false, 1), "nan", "nan_signalling"}),
    [](const ::testing::TestParamInfo<Edge>& info) { return rowName(info.param); });

#if DOMAIN_NUMBER_FAST_PATH
namespace {

// An unsigned integer of any size, least significant 32-bit word first.
using Big = std::vector<std::uint32_t>;

Big big(std::uint64_t v) { return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)}; }

void multiply(Big& x, std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& w : x) {
        const std::uint64_t v = std::uint64_t(w) * f + carry;
        w = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
    if (carry) x.push_back(static_cast<std::uint32_t>(carry));
}

void shiftLeft(Big& x, int n) {
    for (; n >= 32; n -= 32) x.insert(x.begin(), 0);
    if (n == 0) return;
    std::uint32_t carry = 0;
    for (auto& w : x) {
        const std::uint32_t next = w >> (32 - n);
        w = w << n | carry;
        carry = next;
    }
    if (carry) x.push_back(carry);
}

void trim(Big& x) {
    while (!x.empty() && x.back() == 0) x.pop_back();
}

bool less(Big a, Big b) {
    trim(a);
    trim(b);
    if (a.size() != b.size()) return a.size() < b.size();
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

// a - b for a >= b.
Big minus(Big a, const Big& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::int64_t v = std::int64_t(a[i]) - borrow - (i < b.size() ? std::int64_t(b[i]) : 0);
        borrow = v < 0;
        a[i] = static_cast<std::uint32_t>(v + (borrow << 32));
    }
    return a;
}

Big plus(Big a, std::uint32_t b) {
    std::uint64_t carry = b;
    for (auto& w : a) {
        const std::uint64_t v = w + carry;
        w = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
    if (carry) a.push_back(static_cast<std::uint32_t>(carry));
    return a;
}

Big times(const Big& a, const Big& b) {
    Big r(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::uint64_t v = std::uint64_t(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        r[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    return r;
}

// 10^|p| as a big integer.
Big powerOf10(int p) {
    Big r = big(1);
    for (int n = 0; n < (p < 0 ? -p : p); ++n) multiply(r, 10);
    return r;
}

// Whether a * 10^pa * 2^ca < b * 10^pb * 2^cb, decided in integers by moving
// every negative power to the other side.
bool lessScaled(Big a, int pa, int ca, Big b, int pb, int cb) {
    auto scale = [](Big& x, Big& other, int p, int c) {
        x = times(x, powerOf10(p < 0 ? 0 : p));
        other = times(other, powerOf10(p < 0 ? p : 0));
        shiftLeft(c < 0 ? other : x, c < 0 ? -c : c);
    };
    scale(a, b, pa, ca);
    scale(b, a, pb, cb);
    return less(a, b);
}

// floor(log10(2^e2)), found from the floating-point logarithm and proved in
// integers: 10^k <= 2^e2 < 10^(k+1).
int floorLog10OfPow2(int e2) {
    int k = static_cast<int>(std::floor(e2 * std::log10(2.0)));
    while (lessScaled(big(1), 0, e2, big(1), k, 0)) --k;
    while (!lessScaled(big(1), 0, e2, big(1), k + 1, 0)) ++k;
    return k;
}

}  // namespace

// decadeBits(n) must be the smallest double at or above 10^n: its value is
// not below 10^n and the double before it is.
TEST(ScaleTables, DecadesAreTheSmallestDoublesAtOrAbove) {
    using namespace detail;
    for (int n = decadeMin; n <= decadeMax; ++n) {
        const std::uint64_t bits = decadeBits(n);
        if (bits == std::uint64_t(0x7ff) << 52) {
            EXPECT_TRUE(lessScaled(big(1), 0, 1024, big(1), n, 0)) << "10^" << n << " is a double";
            continue;
        }
        auto value = [](std::uint64_t b, int& c) {
            c = static_cast<int>(b >> 52) - 1075;
            return big((b & ((std::uint64_t(1) << 52) - 1)) | std::uint64_t(1) << 52);
        };
        int c = 0;
        const Big at = value(bits, c);
        EXPECT_FALSE(lessScaled(at, 0, c, big(1), n, 0)) << "decade " << n << " lies below 10^" << n;
        const Big before = value(bits - 1, c);
        EXPECT_TRUE(lessScaled(before, 0, c, big(1), n, 0)) << "decade " << n << " is not the smallest";
    }
}

// nextDecadeBits(e) must be the decade right above the binade's lowest
// power of ten: decadeBits(k + 1), k = floor(log10(2^(e - 1023))), found
// here in exact integers.
TEST(ScaleTables, EveryBinadesThresholdIsTheNextDecade) {
    using namespace detail;
    for (int e = 1; e <= 2046; ++e)
        EXPECT_EQ(nextDecadeBits(e), decadeBits(floorLog10OfPow2(e - 1023) + 1)) << "binade " << e;
}

// scale(e, step) must be within one half of 10^(5 - k) * 2^(e - 1022 +
// scaleShift), k = floor(log10(2^(e - 1023))) + step: the bound that decides
// which values count as too close to a tie. Checked in exact integers as
// 2t - 1 <= 10^p * 2^(c + 1) <= 2t + 1.
TEST(ScaleTables, EveryScaleIsWithinOneHalf) {
    using namespace detail;
    for (int e = 1; e <= 2046; ++e) {
        const int k0 = floorLog10OfPow2(e - 1023);
        for (int step = 0; step < 2; ++step) {
            const int p = 5 - k0 - step;
            const int c = e - 1022 + scaleShift;
            Big twice = big(scale(e, step));
            shiftLeft(twice, 1);
            const Big lo = minus(twice, big(1));
            const Big hi = plus(twice, 1);
            EXPECT_FALSE(lessScaled(big(1), p, c + 1, lo, 0, 0))
                << "scale(" << e << ", " << step << ") lies more than one half above 10^" << p
                << " * 2^" << c;
            EXPECT_FALSE(lessScaled(hi, 0, 0, big(1), p, c + 1))
                << "scale(" << e << ", " << step << ") lies more than one half below 10^" << p
                << " * 2^" << c;
        }
    }
}
#endif
