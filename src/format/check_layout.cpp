/*
 * Decides whether a grid, its arrays and the writer's options can be written, and words the reason
 * where they cannot. checkLayout goes from the encoding through node counts and geometry to the
 * arrays and last to the codec, and its later steps rely on the earlier ones having passed.
 * checkArrays does the work for each array, on whole lists for checkLayout and on a list of one
 * for checkGridArray, and hands windows to checkWindow. The first broken rule travels up as an
 * error code, and *why is written only then. The small text functions give numbers and paths one
 * form in the sentences.
 */
#include "format/check_layout.h"

#include <domain/error.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "text/saturating.h"

namespace domain::detail {

namespace {

// Returns e, first putting what say() says into *why where the caller asked
// for it, so that the sentence is made only for a caller that reads it.
template <typename Say>
std::error_code refuse(WriteError e, std::string* why, Say say) {
    // say() runs here, before refuse returns, so the lambdas may capture the caller's locals by
    // reference.
    if (why) *why = say();
    return e;
}

const char* const axisNames[3] = {"x", "y", "z"};

// What one centring's arrays are checked against: its word in a sentence,
// its tuple count, what a tuple is ("" for field data, whose arrays have any
// tuple count) and the block's node counts for a sentence that calls the
// grid "its block 2 × 3 × 1" (null: "the grid").
struct Centring {
    const char* word;
    std::uint64_t tuples;
    // An empty string also switches rules: no tuple count is compared, and a window is refused.
    const char* tupleIs;
    const Vec3i* block;
    Vec3i perAxis{};  // the tuples along each axis, which a window's count must be
};

// How a sentence calls the grid of these counts.
std::string gridCalled(const Vec3i* block) {
    if (!block) return "the grid";
    const Vec3i& n = *block;
    return "its block " + std::to_string(n[0]) + " × " + std::to_string(n[1]) + " × " +
           std::to_string(n[2]);
}

// "10 × 10 × 1".
std::string dims(const Vec3i& n) {
    return std::to_string(n[0]) + " × " + std::to_string(n[1]) + " × " + std::to_string(n[2]);
}

// Why a's window does not fit its allocation or its centring, or no error.
std::error_code checkWindow(const ArrayRef& a, const Centring& centring, std::string* why,
                            const std::string& array) {
    // The caller has made sure that a.window is not null and that a has at least one component.
    const ArrayWindow& w = *a.window;
    if (!*centring.tupleIs)
        return refuse(WriteError::window, why,
                      [&] { return array + ": a window, which field data does not take"; });
    // The sum is made in 64 bits, so a first of 2147483647 with a count of 1 gives 2147483648 and
    // is refused instead of overflowing. Once this loop has passed, no number of the window is
    // negative, which the casts to unsigned below need.
    for (int d = 0; d < 3; ++d)
        if (w.first[d] < 0 || w.count[d] < 0 || w.allocated[d] < 0 ||
            std::int64_t(w.first[d]) + w.count[d] > w.allocated[d])
            return refuse(WriteError::window, why, [&] {
                return array + ": a window of " + dims(w.count) + " from (" +
                       std::to_string(w.first[0]) + ", " + std::to_string(w.first[1]) + ", " +
                       std::to_string(w.first[2]) + ") does not lie in its allocation of " +
                       dims(w.allocated);
            });
    // Compared axis by axis and not by product: a window of 3 × 2 × 1 has as many tuples as a grid
    // of 2 × 3 × 1 but would put them in the wrong places.
    if (w.count[0] != centring.perAxis[0] || w.count[1] != centring.perAxis[1] ||
        w.count[2] != centring.perAxis[2])
        return refuse(WriteError::window, why, [&] {
            return array + ": a window of " + dims(w.count) + ", " + gridCalled(centring.block) +
                   " has " + dims(centring.perAxis) + " " + centring.tupleIs;
        });
    // The whole allocation counts, not just the window: 10 × 10 × 1 with 3 components needs 300
    // values, however few the window takes.
    const std::uint64_t need = saturatingCount(
        saturatingCount(saturatingCount(std::uint64_t(w.allocated[0]), std::uint64_t(w.allocated[1])),
                        std::uint64_t(w.allocated[2])),
        std::uint64_t(a.components));
    // A held of UINT64_MAX skips the comparison. Otherwise a product that saturates at UINT64_MAX
    // is larger than held, so an overflowing allocation is refused too.
    if (a.held != UINT64_MAX && need > a.held)
        return refuse(WriteError::window, why, [&] {
            return array + ": " + std::to_string(a.held) + " values, its allocation of " +
                   dims(w.allocated) + " needs " + std::to_string(need);
        });
    return {};
}


// Whether the arrays fit their centring, each named once.
std::error_code checkArrays(const ArrayList& list, const Centring& centring, std::string* why) {
    // Kept for the sentences about a name that is empty or that XML cannot hold, where the array
    // can be told only by its position.
    std::size_t at = 0;
    for (const ArrayRef& a : list) {
        const auto array = [&] {
            return std::string(centring.word) + " array `" + std::string(a.name) + "`";
        };
        const auto position = [&] {
            return std::string(centring.word) + " array " + std::to_string(at) + " (from 0)";
        };
        // The name is settled first, because the sentences of the later tests quote it.
        if (a.name.empty())
            return refuse(WriteError::name, why, [&] { return position() + ": an empty name"; });
        if (!xmlCanHold(a.name))
            return refuse(WriteError::name, why, [&] {
                return position() +
                       ": a name that XML cannot hold (not UTF-8, a control "
                       "character, a surrogate, U+FFFE or U+FFFF)";
            });
        // At least 1 from here on, so the casts of components to unsigned below keep their value.
        if (a.components < 1)
            return refuse(WriteError::components, why, [&] {
                return array() + ": " + std::to_string(a.components) +
                       " components, at least 1 needed";
            });
        if (a.window)
            if (const std::error_code e = checkWindow(a, centring, why, why ? array() : ""))
                return e;
        // spare holds the values left over after the last whole tuple: 10 values at 3 components
        // are 3 tuples and a spare of 1, and the sentence adds them up to 10 again.
        if (a.spare != 0)
            return refuse(WriteError::components, why, [&] {
                const std::uint64_t values = a.tuples * std::uint64_t(a.components) + a.spare;
                return array() + ": " + std::to_string(values) + " values, not a whole number of " +
                       std::to_string(a.components) + "-component tuples";
            });
        if (*centring.tupleIs && a.tuples != centring.tuples)
            return refuse(WriteError::tupleCount, why, [&] {
                return array() + ": " + std::to_string(a.tuples) + " tuples, " +
                       gridCalled(centring.block) + " has " +
                       std::to_string(centring.tuples) + " " + centring.tupleIs;
            });
        // An array without tuples may have null pointers, since nothing is read from it.
        if (a.tuples > 0) {
            if (!a.separate && a.bytes == nullptr)
                return refuse(WriteError::nullValues, why, [&] {
                    return array() + ": null values for " + std::to_string(a.tuples) + " tuples";
                });
            // With separate components there is one pointer for each, and a single null one is
            // enough to refuse the array; bytes is not looked at then.
            for (int c = 0; a.separate && c < a.components; ++c)
                if (a.separate[c] == nullptr)
                    return refuse(WriteError::nullValues, why, [&] {
                        return array() + ": null values for component " + std::to_string(c) +
                               " (from 0) of " + std::to_string(a.tuples) + " tuples";
                    });
        }
        // An enum can hold a number that none of its names has, by a cast for instance. This comes
        // before sizeOf below, which is then asked about listed types only.
        switch (a.type) {
        case DataType::float64:
        case DataType::float32:
        case DataType::int8:
        case DataType::int16:
        case DataType::int32:
        case DataType::int64:
        case DataType::uint8:
        case DataType::uint16:
        case DataType::uint32:
        case DataType::uint64: break;
        default:
            return refuse(WriteError::valueType, why, [&] {
                return array() + ": value type " + std::to_string(int(a.type)) +
                       " is none of DataType's";
            });
        }
        // 2^61 tuples of one Float64 make 2^64 bytes, one more than 64 bits can hold, so the
        // product saturates and the array is refused. Later code may multiply tuples by components
        // without a test of its own.
        if (saturatingCount(saturatingCount(a.tuples, std::uint64_t(a.components)),
                              sizeOf(a.type)) == UINT64_MAX)
            return refuse(WriteError::tooLarge, why, [&] {
                return array() + ": " + std::to_string(a.tuples) + " tuples of " +
                       std::to_string(a.components) + " components, more bytes than 64 bits count";
            });
        ++at;
    }
    // Compares each array with those before it, so 4 arrays take 6 comparisons and the sentence
    // gives the earlier position first. Only one list is looked at: a point array and a cell array
    // may share a name.
    for (const ArrayRef* a = list.begin(); a != list.end(); ++a)
        for (const ArrayRef* b = list.begin(); b != a; ++b)
            if (a->name == b->name)
                return refuse(WriteError::duplicateName, why, [&] {
                    return std::string(centring.word) + " arrays " +
                           std::to_string(b - list.begin()) + " and " +
                           std::to_string(a - list.begin()) + " (from 0) are both named `" +
                           std::string(a->name) + "`";
                });
    return {};
}

// Whether the origin is finite, and the spacing finite and positive along
// each axis of more than one node.
std::error_code checkGeometry(const ImageGrid& g, std::string* why) {
    // Unlike the spacing, the origin has to be finite on each axis, even on one with a single
    // node.
    for (int d = 0; d < 3; ++d)
        if (!std::isfinite(g.origin[d]))
            return refuse(WriteError::origin, why,
                          [&] { return "origin " + triple(g.origin) + ": not finite"; });
    // An axis of 0 or 1 nodes has no distance between nodes, so its spacing may be 0 or NaN. On
    // the others isfinite is needed beside > 0, because infinity is greater than 0.
    for (int d = 0; d < 3; ++d)
        if (g.counts[d] > 1 && !(std::isfinite(g.spacing[d]) && g.spacing[d] > 0))
            return refuse(WriteError::spacing, why, [&] {
                return "spacing " + triple(g.spacing) + ": " + shortest(g.spacing[d]) + " along " +
                       axisNames[d] + ", an axis of " + std::to_string(g.counts[d]) +
                       " nodes, is not finite and positive";
            });
    return {};
}

}  // namespace

// Walks the text one UTF-8 sequence at a time and stops at the first that is malformed or not
// allowed. An empty text passes; checkArrays refuses an empty name itself.
bool xmlCanHold(std::string_view text) {
    // Read as unsigned, since with a signed char the bytes from 0x80 up would be negative and pass
    // for ASCII.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) {
            // Tab, line feed and carriage return are the only characters below 0x20 let through.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            if (c == 0x7f) return false;
            continue;
        }
        // The length of the sequence and the range of its second byte, which
        // rules out overlong forms, surrogates and code points past U+10FFFF.
        int more;
        // The range of an ordinary continuation byte, narrowed below for four lead bytes. E0 80 80
        // fails as 80 is under a0, ED A0 80 (the surrogate U+D800) as a0 is over 9f, and F4 90 80
        // 80 (U+110000) as 90 is over 8f.
        unsigned low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            // Continuation bytes without a lead (0x80 to 0xbf), 0xc0 and 0xc1, and 0xf5 to 0xff
            // end here.
            return false;
        }
        // Catches a sequence cut off by the text's end, such as a lone C3, and has to come before
        // *p is read.
        if (end - p < more) return false;
        if (*p < low || *p > high) return false;
        // U+0080 .. U+009F, C1 control characters, which XML 1.0 discourages.
        if (c == 0xc2 && *p <= 0x9f) return false;
        // U+FFFE and U+FFFF, which are not XML characters.
        if (c == 0xef && end - p >= 2 && p[0] == 0xbf && (p[1] == 0xbe || p[1] == 0xbf))
            return false;
        // Moves p past the sequence while testing the bytes after the second as well: for E2 82 AC
        // it takes 82 and AC, and p stands on the next character.
        for (int i = 0; i < more; ++i, ++p)
            if ((*p & 0xc0) != 0x80) return false;
    }
    return true;
}

// Without a precision, to_chars gives the fewest digits that read back as the same double,
// whatever the locale: 0.1 becomes 0.1. It writes no terminating zero, so the string is cut at the
// returned ptr; 32 characters hold the longest result.
std::string shortest(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string triple(const Vec3d& v) {
    return "(" + shortest(v[0]) + ", " + shortest(v[1]) + ", " + shortest(v[2]) + ")";
}

std::string quoted(const std::filesystem::path& file) { return "`" + file.u8string() + "`"; }

// Picks the most telling sentence for a failed file operation; doing is a phrase such as
// "writing", which has to read well in both sentences that use it.
std::string fileFailure(const std::filesystem::path& file, std::string_view doing,
                        std::error_code e) {
    if (e == std::errc::not_enough_memory)
        return "memory ran out while " + std::string(doing) + " for " + quoted(file);
    // The same code may mean a missing file or a missing folder, so the folder is looked up. A
    // bare file name has an empty parent and gets the general sentence.
    if (e == std::errc::no_such_file_or_directory) {
        const std::filesystem::path folder = file.parent_path();
        // Passing an error_code selects the overload of is_directory that does not throw; a failed
        // lookup counts as no folder.
        std::error_code ignored;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ignored))
            return "the folder " + quoted(folder) + " of " + quoted(file) + " does not exist";
    }
    return quoted(file) + ": " + std::string(doing) + " failed: " + e.message();
}

std::error_code checkLayout(const ImageLayout& layout, Encoding encoding, std::string* why,
                            bool block) {
    // Tests only that the number is a known encoding. Whether its codec is built in is asked at
    // the end, so faults in the layout are reported before that one.
    switch (encoding) {
    case Encoding::ascii:
    case Encoding::base64:
    case Encoding::raw:
    case Encoding::zlib:
    case Encoding::lz4:
    case Encoding::lzma: break;
    default:
        return refuse(WriteError::encoding, why, [&] {
            return "encoding " + std::to_string(int(encoding)) + " is none of the six";
        });
    }
    const ImageGrid& g = layout.grid;
    const auto counts = [&] {
        return "(" + std::to_string(g.counts[0]) + ", " + std::to_string(g.counts[1]) + ", " +
               std::to_string(g.counts[2]) + ")";
    };
    // Goes before the size test and the cell counts below, which take the counts as not negative.
    if (g.counts[0] < 0 || g.counts[1] < 0 || g.counts[2] < 0)
        return refuse(WriteError::negativeCount, why,
                      [&] { return "node counts " + counts() + ": one is negative"; });
    if (!extentFits(g.offset, g.counts))
        return refuse(WriteError::extentPastInt, why, [&] {
            return "node counts " + counts() + " from offset (" + std::to_string(g.offset[0]) +
                   ", " + std::to_string(g.offset[1]) + ", " + std::to_string(g.offset[2]) +
                   "): the last node's index passes the range of int";
        });
    if (const std::error_code e = checkGridSize(g.counts, why)) return e;
    // Other kinds of grid pass with any origin and spacing.
    if (layout.kind == GridKind::image)
        if (const std::error_code e = checkGeometry(g, why)) return e;
    const Vec3i* const grid = block ? &g.counts : nullptr;
    Vec3i cells;
    // The cells along each axis, for the windows of cell arrays. An axis of one node counts as one
    // layer of cells and an empty one stays empty: 10 × 10 × 1 nodes give 9 × 9 × 1 cells.
    for (int d = 0; d < 3; ++d) cells[d] = g.counts[d] > 1 ? g.counts[d] - 1 : g.counts[d];
    if (const std::error_code e =
            checkArrays(layout.point, {"point", nodesOf(layout), "nodes", grid, g.counts}, why))
        return e;
    if (const std::error_code e =
            checkArrays(layout.cell, {"cell", cellsOf(layout), "cells", grid, cells}, why))
        return e;
    // The 0 is not a required count: with tupleIs empty it is never compared.
    if (const std::error_code e = checkArrays(layout.field, {"field", 0, "", grid}, why)) return e;
    if (encoding == Encoding::zlib && !zlibAvailable())
        return refuse(WriteError::zlibNotBuilt, why,
                      [] { return std::string("zlib: this library is built without it"); });
    if (encoding == Encoding::lz4 && !lz4Available())
        return refuse(WriteError::lz4NotBuilt, why,
                      [] { return std::string("lz4: this library is built without liblz4"); });
    if (encoding == Encoding::lzma && !lzmaAvailable())
        return refuse(WriteError::lzmaNotBuilt, why,
                      [] { return std::string("lzma: this library is built without liblzma"); });
    return {};
}

std::error_code checkGridSize(const Vec3i& counts, std::string* why) {
    // A grid has no more cells than nodes, so its nodes are the count to check.
    const std::uint64_t most = std::uint64_t(INT64_MAX);
    // 2097152 nodes on each of the three axes are 2^63, one more than INT64_MAX, and are refused.
    if (pointTuples(counts) <= most) return {};
    return refuse(WriteError::tooLarge, why, [&] {
        return "node counts (" + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) +
               ", " + std::to_string(counts[2]) + "): more nodes than " + std::to_string(most) +
               ", the most that VTK's 64-bit ids count";
    });
}

std::error_code checkCompressionLevel(int level, std::string* why) {
    // The level is judged alone, without regard to the encoding it will be used with.
    if (level >= 0 && level <= 9) return {};
    return refuse(WriteError::compressionLevel, why, [&] {
        return "compression level " + std::to_string(level) +
               ": neither 0 (the encoding's default) nor from 1 (fastest) to 9 (smallest)";
    });
}

std::error_code checkThreads(int threads, std::string* why) {
    // 0 passes, and there is no upper limit here.
    if (threads >= 0) return {};
    return refuse(WriteError::threads, why,
                  [&] { return "thread count " + std::to_string(threads) + ": negative"; });
}

bool extentFits(const Vec3i& offset, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        // The last node's index, made in 64 bits: offset 2147483647 fits with a count of 1, but
        // with 2 the index is 2147483648. A count of 0 gives offset - 1, which falls below the
        // range only at INT32_MIN.
        const std::int64_t last = std::int64_t(offset[d]) + counts[d] - 1;
        if (last > INT32_MAX || last < INT32_MIN) return false;
    }
    return true;
}

// Runs checkArrays on a list of one that refers to a itself, so the grid's own arrays keep the
// same rules as the data arrays. Handing a.tuples as the expected count makes that comparison pass
// for a window.
std::error_code checkGridArray(const ArrayRef& a, std::string* why, const Vec3i* nodes) {
    // A window's count is checked against the nodes; its tuples, the
    // count's product, by the caller.
    if (nodes && a.window)
        return checkArrays(ArrayList{&a, 1}, {"grid", a.tuples, "nodes", nullptr, *nodes}, why);
    // The empty tupleIs leaves the number of tuples open and refuses a window, so an array
    // reaching this line has to come without one.
    return checkArrays(ArrayList{&a, 1}, {"grid", 0, "", nullptr}, why);
}

}  // namespace domain::detail
