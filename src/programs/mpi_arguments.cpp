/*
 * Turns the command line into a request in one pass over the arguments, then checks the node
 * counts and the encoding once all are read, so options and counts may come in any order. Repeats
 * of some options are detected from the request's own fields, so it must arrive with its defaults;
 * after a refusal it may be partly filled.
 */
#include "programs/mpi_arguments.h"
#include "format/encoding_names.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace domain::detail {

namespace {

// A count of at least 2 nodes that fits an int32.
bool parseCount(std::string_view s, std::int32_t& n) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The end check refuses trailing text: "4x" parses as 4 but stops at the x. A number too large
    // for int32 sets ec.
    return ec == std::errc() && end == s.data() + s.size() && n >= 2;
}

}  // namespace

MpiParsed parseMpiArguments(int argc, const char* const* argv, bool zlibBuilt, MpiRequest& r,
                            bool lz4Built, bool lzmaBuilt) {
    std::vector<std::string_view> counts;
    bool encoding = false;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--encoding") {
            // The order of the tests matters: argv[++a] is read only once a value is known to
            // follow.
            if (encoding || a + 1 == argc || !encodingNamed(argv[++a], r.encoding))
                return MpiParsed::usage;
            encoding = true;
        } else if (arg == "--durable") {
            if (r.durable) return MpiParsed::usage;
            r.durable = true;
        } else if (arg == "--clean-older-than") {
            if (r.cleanOlderThan >= 0 || a + 1 == argc) return MpiParsed::usage;
            const std::string_view s = argv[++a];
            // from_chars accepts a minus sign, so "-5" parses and needs the test below zero; 0 is
            // valid and counts as given.
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), r.cleanOlderThan);
            if (ec != std::errc() || end != s.data() + s.size() || r.cleanOlderThan < 0)
                return MpiParsed::usage;
        } else if (arg == "--one-file" && !r.oneFile) {
            r.oneFile = true;
        } else {
            // Unknown options and a second --one-file land here too, and fail later as counts.
            counts.push_back(arg);
        }
    }
    if (!counts.empty() && counts.size() != 3) return MpiParsed::usage;
    for (std::size_t d = 0; d < counts.size(); ++d)
        if (!parseCount(counts[d], r.nodes[int(d)])) return MpiParsed::usage;
    // An explicit --encoding ascii is kept.
    if (r.oneFile && !encoding) r.encoding = Encoding::raw;
    if (r.encoding == Encoding::zlib && !zlibBuilt) return MpiParsed::noZlib;
    if (r.encoding == Encoding::lz4 && !lz4Built) return MpiParsed::noLz4;
    if (r.encoding == Encoding::lzma && !lzmaBuilt) return MpiParsed::noLzma;
    return MpiParsed::ok;
}

std::string_view refusalLine(MpiParsed parsed) {
    switch (parsed) {
    case MpiParsed::ok: break;
    case MpiParsed::usage:
        return "usage: domain-mpi [NX NY NZ] [--encoding ascii|base64|raw|zlib|lz4|lzma] [--durable] "
               "[--clean-older-than SECONDS] [--one-file]";
    case MpiParsed::noZlib: return "this build cannot write zlib: configure with libdeflate";
    case MpiParsed::noLz4: return "this build cannot write lz4: configure with liblz4";
    case MpiParsed::noLzma: return "this build cannot write lzma: configure with liblzma";
    }
    return {};
}

}  // namespace domain::detail
