#ifndef DOMAIN_MPI_ARGUMENTS_H
#define DOMAIN_MPI_ARGUMENTS_H

// domain-mpi's command line: what it asks for, or the line that refuses it.
// Needs no MPI, so that it is tested on every build.

#include <string_view>

#include <domain/encoding.h>
#include <domain/vec3.h>

namespace domain::detail {

// What the command line asks for.
struct MpiRequest {
    Vec3i nodes{4, 4, 4};
    Encoding encoding = Encoding::ascii;
    bool durable = false;
    // Run folders older than this many seconds removed first; -1: none.
    long long cleanOlderThan = -1;
    // results/fields.vti, written by every rank at once in the encoding, in
    // place of the index and its pieces.
    bool oneFile = false;
};

// What parseMpiArguments found: a request, or which refusal.
enum class MpiParsed { ok, usage, noZlib, noLz4, noLzma };

// Reads argv[1] to argv[argc - 1] as [NX NY NZ] [--encoding E] [--durable]
// [--clean-older-than S] [--one-file] into `request`: no counts or three,
// each at least 2 (a box needs two nodes to span it) and within int32, each
// option at most once, zlib only where `zlibBuilt` (lz4, lzma where
// `lz4Built`, `lzmaBuilt`), and --one-file, in raw where no encoding is
// given.
MpiParsed parseMpiArguments(int argc, const char* const* argv, bool zlibBuilt,
                            MpiRequest& request, bool lz4Built = lz4Available(),
                            bool lzmaBuilt = lzmaAvailable());

// The line the program prints on standard error for a refusal, without its
// newline; empty for ok.
std::string_view refusalLine(MpiParsed parsed);

}  // namespace domain::detail

#endif
