#include <domain/image_data.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "format/encoding_detail.h"
#include "format/image_data_detail.h"
#include "text/ordered_chunks.h"
#include "files/replace_file.h"

namespace domain {

using namespace detail;

namespace {

// a * b, or UINT64_MAX where the product does not fit.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// Returns e, first putting what say() says into *why where the caller asked
// for it, so that the sentence is made only for a caller that reads it.
template <typename Say>
std::error_code refuse(WriteError e, std::string* why, Say say) {
    if (why) *why = say();
    return e;
}

// The shortest text that reads back as the same double.
std::string shortest(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string triple(const Vec3d& v) {
    return "(" + shortest(v[0]) + ", " + shortest(v[1]) + ", " + shortest(v[2]) + ")";
}

const char* const axisNames[3] = {"x", "y", "z"};

// What one centring's arrays are checked against: its word in a sentence,
// its tuple count, and what a tuple is ("" for field data, whose arrays
// have any tuple count).
struct Centring {
    const char* word;
    std::uint64_t tuples;
    const char* tupleIs;
};

// Whether the arrays fit their centring, each named once.
std::error_code checkArrays(const ArrayList& list, const Centring& centring, std::string* why) {
    std::size_t at = 0;
    for (const ArrayRef& a : list) {
        const auto array = [&] {
            return std::string(centring.word) + " array `" + std::string(a.name) + "`";
        };
        const auto position = [&] {
            return std::string(centring.word) + " array " + std::to_string(at) + " (from 0)";
        };
        if (a.name.empty())
            return refuse(WriteError::name, why, [&] { return position() + ": an empty name"; });
        if (!xmlCanHold(a.name))
            return refuse(WriteError::name, why, [&] {
                return position() +
                       ": a name that XML cannot hold (not UTF-8, a control "
                       "character, a surrogate, U+FFFE or U+FFFF)";
            });
        if (a.components < 1)
            return refuse(WriteError::components, why, [&] {
                return array() + ": " + std::to_string(a.components) +
                       " components, at least 1 needed";
            });
        if (*centring.tupleIs && a.tuples != centring.tuples)
            return refuse(WriteError::tupleCount, why, [&] {
                return array() + ": " + std::to_string(a.tuples) + " tuples, the grid has " +
                       std::to_string(centring.tuples) + " " + centring.tupleIs;
            });
        if (a.tuples > 0) {
            if (!a.separate && a.bytes == nullptr)
                return refuse(WriteError::nullValues, why, [&] {
                    return array() + ": null values for " + std::to_string(a.tuples) + " tuples";
                });
            for (int c = 0; a.separate && c < a.components; ++c)
                if (a.separate[c] == nullptr)
                    return refuse(WriteError::nullValues, why, [&] {
                        return array() + ": null values for component " + std::to_string(c) +
                               " (from 0) of " + std::to_string(a.tuples) + " tuples";
                    });
        }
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
        if (saturatingProduct(saturatingProduct(a.tuples, std::uint64_t(a.components)),
                              sizeOf(a.type)) == UINT64_MAX)
            return refuse(WriteError::tooLarge, why, [&] {
                return array() + ": " + std::to_string(a.tuples) + " tuples of " +
                       std::to_string(a.components) + " components, more bytes than 64 bits count";
            });
        ++at;
    }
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
    for (int d = 0; d < 3; ++d)
        if (!std::isfinite(g.origin[d]))
            return refuse(WriteError::origin, why,
                          [&] { return "origin " + triple(g.origin) + ": not finite"; });
    for (int d = 0; d < 3; ++d)
        if (g.counts[d] > 1 && !(std::isfinite(g.spacing[d]) && g.spacing[d] > 0))
            return refuse(WriteError::spacing, why, [&] {
                return "spacing " + triple(g.spacing) + ": " + shortest(g.spacing[d]) + " along " +
                       axisNames[d] + ", an axis of " + std::to_string(g.counts[d]) +
                       " nodes, is not finite and positive";
            });
    return {};
}

// Calls use(layout) with the data's arrays as the writers see them; memory
// that runs out for their lists is reported, not thrown.
template <typename Use>
std::error_code withLayout(const ImageData& data, Use use) {
    std::vector<ArrayRef> point, cell;
    try {
        point.reserve(data.pointData.size());
        cell.reserve(data.cellData.size());
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    std::vector<ArrayRef> field;
    try {
        field.reserve(data.fieldData.size());
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    for (const DataArray& a : data.pointData) point.push_back(refOf(a));
    for (const DataArray& a : data.cellData) cell.push_back(refOf(a));
    for (const DataArray& a : data.fieldData) field.push_back(refOf(a));
    return use(ImageLayout{data.grid, ArrayList{point.data(), point.size()},
                           ArrayList{cell.data(), cell.size()},
                           ArrayList{field.data(), field.size()}});
}

}  // namespace

DataArray::DataArray(std::string name, DataType type, const void* values, std::size_t tuples,
                     int components)
    : arrayName(std::move(name)),
      valueType(type),
      first(values),
      tupleCount(tuples),
      componentCount(components) {}

DataArray::DataArray(std::string name, DataType type, std::vector<const void*> components,
                     std::size_t tuples)
    : arrayName(std::move(name)),
      valueType(type),
      first(nullptr),
      separate(std::move(components)),
      tupleCount(tuples),
      // More components than int counts is refused as none.
      componentCount(separate.size() <= std::size_t(INT_MAX) ? int(separate.size()) : 0) {}

namespace {

template <typename T>
std::vector<const void*> untyped(const std::vector<const T*>& components) {
    return std::vector<const void*>(components.begin(), components.end());
}

}  // namespace

DataArray::DataArray(std::string name, const double* values, std::size_t tuples, int components)
    : DataArray(std::move(name), DataType::float64, values, tuples, components) {}
DataArray::DataArray(std::string name, const float* values, std::size_t tuples, int components)
    : DataArray(std::move(name), DataType::float32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int8_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int8, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int16_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int16, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int32_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int64_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int64, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint8_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint8, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint16_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint16, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint32_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint64_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint64, values, tuples, components) {}
DataArray::DataArray(std::string name, std::vector<const double*> components, std::size_t tuples)
    : DataArray(std::move(name), DataType::float64, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const float*> components, std::size_t tuples)
    : DataArray(std::move(name), DataType::float32, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int8_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int8, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int16_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int16, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int32_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int32, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int64_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int64, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint8_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint8, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint16_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint16, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint32_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint32, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint64_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint64, untyped(components), tuples) {}
DataArray::DataArray(std::string name, const Field<double>& f)
    : DataArray(std::move(name), f.begin(), f.size(), 1) {}
DataArray::DataArray(std::string name, const Field<Vec3d>& f)
    : DataArray(std::move(name), reinterpret_cast<const double*>(f.begin()), f.size(), 3) {}

ArrayRef detail::refOf(const DataArray& a) {
    const std::vector<const void*>& separate = a.separateComponents();
    return ArrayRef{a.name(),   a.type(),       static_cast<const unsigned char*>(a.values()),
                    a.tuples(), a.components(), separate.empty() ? nullptr : separate.data()};
}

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

std::array<ArrayRef, 4> detail::worldArrays(const World& w) {
    return worldArrayList(w.nodeVol.begin(), w.phi.begin(), w.rho.begin(), w.ef.begin(),
                          w.nodeVol.size());
}

std::array<ArrayRef, 4> detail::worldArrayDeclarations() {
    return worldArrayList(nullptr, nullptr, nullptr, nullptr, 0);
}

ImageData imageDataOf(const World& world) {
    ImageData data{ImageGrid{world.nodes, world.origin(), world.spacing()}, {}, {}};
    for (const ArrayRef& a : worldArrays(world)) {
        const auto* values = reinterpret_cast<const double*>(a.bytes);
        data.pointData.emplace_back(std::string(a.name), values, std::size_t(a.tuples),
                                    a.components);
    }
    return data;
}

std::uint64_t detail::pointTuples(const Vec3i& counts) {
    return saturatingProduct(saturatingProduct(std::uint64_t(counts[0]), std::uint64_t(counts[1])),
                             std::uint64_t(counts[2]));
}

std::uint64_t detail::cellTuples(const Vec3i& counts) {
    std::uint64_t n = 1;
    for (int d = 0; d < 3; ++d)
        n = saturatingProduct(n, counts[d] > 1 ? std::uint64_t(counts[d]) - 1 : std::uint64_t(counts[d]));
    return n;
}

bool detail::xmlCanHold(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            if (c == 0x7f) return false;
            continue;
        }
        // The length of the sequence and the range of its second byte, which
        // rules out overlong forms, surrogates and code points past U+10FFFF.
        int more;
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
            return false;
        }
        if (end - p < more) return false;
        if (*p < low || *p > high) return false;
        // U+0080 .. U+009F, C1 control characters, which XML 1.0 discourages.
        if (c == 0xc2 && *p <= 0x9f) return false;
        // U+FFFE and U+FFFF, which are not XML characters.
        if (c == 0xef && end - p >= 2 && p[0] == 0xbf && (p[1] == 0xbe || p[1] == 0xbf))
            return false;
        for (int i = 0; i < more; ++i, ++p)
            if ((*p & 0xc0) != 0x80) return false;
    }
    return true;
}

std::error_code detail::checkLayout(const ImageLayout& layout, Encoding encoding, std::string* why) {
    switch (encoding) {
    case Encoding::ascii:
    case Encoding::base64:
    case Encoding::raw:
    case Encoding::zlib: break;
    default:
        return refuse(WriteError::encoding, why, [&] {
            return "encoding " + std::to_string(int(encoding)) + " is none of the four";
        });
    }
    const ImageGrid& g = layout.grid;
    const auto counts = [&] {
        return "(" + std::to_string(g.counts[0]) + ", " + std::to_string(g.counts[1]) + ", " +
               std::to_string(g.counts[2]) + ")";
    };
    if (g.counts[0] < 0 || g.counts[1] < 0 || g.counts[2] < 0)
        return refuse(WriteError::negativeCount, why,
                      [&] { return "node counts " + counts() + ": one is negative"; });
    if (!extentFits(g.offset, g.counts))
        return refuse(WriteError::extentPastInt, why, [&] {
            return "node counts " + counts() + " from offset (" + std::to_string(g.offset[0]) +
                   ", " + std::to_string(g.offset[1]) + ", " + std::to_string(g.offset[2]) +
                   "): the last node's index passes the range of int";
        });
    if (const std::error_code e = checkGeometry(g, why)) return e;
    if (const std::error_code e =
            checkArrays(layout.point, {"point", pointTuples(g.counts), "nodes"}, why))
        return e;
    if (const std::error_code e =
            checkArrays(layout.cell, {"cell", cellTuples(g.counts), "cells"}, why))
        return e;
    if (const std::error_code e = checkArrays(layout.field, {"field", 0, ""}, why)) return e;
    if (encoding == Encoding::zlib && !zlibAvailable())
        return refuse(WriteError::zlibNotBuilt, why,
                      [] { return std::string("zlib: this library is built without it"); });
    return {};
}

namespace {

std::error_code checkThreads(int threads, std::string* why) {
    if (threads >= 0) return {};
    return refuse(WriteError::threads, why,
                  [&] { return "thread count " + std::to_string(threads) + ": negative"; });
}

}  // namespace

std::error_code writeImageData(std::ostream& out, const ImageData& data,
                               const WriteOptions& options) {
    if (const std::error_code e = checkThreads(options.threads, nullptr)) return e;
    return withLayout(data, [&](const ImageLayout& layout) {
        return writeLayout(out, layout, options.encoding, zlibBlockBytes,
                           threadsFor(options.threads));
    });
}

std::error_code detail::checkImageData(const ImageData& data, Encoding encoding, std::string* why) {
    return withLayout(
        data, [&](const ImageLayout& layout) { return checkLayout(layout, encoding, why); });
}

Refusal refusalOf(const ImageData& data, const WriteOptions& options) {
    Refusal r;
    r.code = checkThreads(options.threads, &r.message);
    if (!r.code) r.code = checkImageData(data, options.encoding, &r.message);
    if (r.code == std::errc::not_enough_memory) throw std::bad_alloc();
    return r;
}

std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options) {
    return writeImageFile(file, data, options, detail::Leftovers::removed);
}

std::error_code detail::writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options, detail::Leftovers leftovers) {
    // What the data itself rules out is refused before any file is made.
    if (const std::error_code e = checkThreads(options.threads, nullptr)) return e;
    if (const std::error_code e = checkImageData(data, options.encoding)) return e;
    std::error_code written;
    try {
        const detail::ReplaceError replaced = detail::replaceFile(file, [&](std::ostream& out) {
            written = writeImageData(out, data, options);
            // A failure that the stream does not show must still keep the
            // file from being committed.
            if (written) out.setstate(std::ios::badbit);
        }, std::ios::binary, detail::ReplaceOptions{options.durable, leftovers, nullptr});
        if (written) return written;
        return replaced.code;
    } catch (const std::bad_alloc&) {
        // The new file has gone with the replacement that made it.
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

}  // namespace domain
