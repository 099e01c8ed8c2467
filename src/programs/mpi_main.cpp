// domain-mpi: the driver's set-up, or other counts over the same box, split
// over the ranks of MPI_COMM_WORLD and written as one parallel data set.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <domain/mpi_output.h>

#include <domain/announce.h>
#include <domain/decomposition.h>

#include "parallel/parallel_commit.h"
#include "files/replace_file.h"
#include "parallel/shared_image.h"
#include "programs/program_console.h"
#include "programs/results_file.h"
#include "programs/results_parallel.h"

namespace {

using namespace domain;

constexpr const char* usage =
    "usage: domain-mpi [NX NY NZ] [--encoding ascii|base64|raw|zlib] [--durable] "
    "[--clean-older-than SECONDS] [--one-file]";
constexpr const char* noZlib = "this build cannot write zlib: configure with libdeflate";
constexpr const char* oneFileRaw = "--one-file writes the raw encoding only";

// MPI from the start of main to its end.
class MpiSession {
public:
    MpiSession(int& argc, char**& argv) { MPI_Init(&argc, &argv); }
    ~MpiSession() { MPI_Finalize(); }
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
};

// What the command line asks for.
struct Request {
    Vec3i nodes{4, 4, 4};
    Encoding encoding = Encoding::ascii;
    bool durable = false;
    // Run folders older than this many seconds removed first; -1: none.
    long long cleanOlderThan = -1;
    // results/fields.vti, written by every rank at once, in place of the
    // index and its pieces.
    bool oneFile = false;
};

// A count of at least 2 nodes (a box needs two to span it) that fits an int32.
bool parseCount(std::string_view s, std::int32_t& n) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size() && n >= 2;
}

bool parseEncoding(std::string_view s, Encoding& e) {
    if (s == "ascii") e = Encoding::ascii;
    else if (s == "base64") e = Encoding::base64;
    else if (s == "raw") e = Encoding::raw;
    else if (s == "zlib") e = Encoding::zlib;
    else return false;
    return true;
}

// What parse found.
enum class Parsed { ok, usage, noZlib, oneFileRaw };

// Reads [NX NY NZ] [--encoding E] [--durable] [--clean-older-than S]
// [--one-file]: no counts or three, each option at most once, zlib only
// where this build can write it, and --one-file, whose encoding is raw.
Parsed parse(int argc, char** argv, Request& r) {
    std::vector<std::string_view> counts;
    bool encoding = false;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--encoding") {
            if (encoding || a + 1 == argc || !parseEncoding(argv[++a], r.encoding))
                return Parsed::usage;
            encoding = true;
        } else if (arg == "--durable") {
            if (r.durable) return Parsed::usage;
            r.durable = true;
        } else if (arg == "--clean-older-than") {
            if (r.cleanOlderThan >= 0 || a + 1 == argc) return Parsed::usage;
            const std::string_view s = argv[++a];
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), r.cleanOlderThan);
            if (ec != std::errc() || end != s.data() + s.size() || r.cleanOlderThan < 0)
                return Parsed::usage;
        } else if (arg == "--one-file" && !r.oneFile) {
            r.oneFile = true;
        } else {
            counts.push_back(arg);
        }
    }
    if (!counts.empty() && counts.size() != 3) return Parsed::usage;
    for (std::size_t d = 0; d < counts.size(); ++d)
        if (!parseCount(counts[d], r.nodes[int(d)])) return Parsed::usage;
    if (r.oneFile && !encoding) r.encoding = Encoding::raw;
    if (r.oneFile && r.encoding != Encoding::raw) return Parsed::oneFileRaw;
    if (r.encoding == Encoding::zlib && !zlibAvailable()) return Parsed::noZlib;
    return Parsed::ok;
}

// Rank's block as its World (null for a block without nodes), or, where some
// rank cannot allocate its own, null everywhere and the lowest such rank in
// `lacking` (one collective; size when every rank has its block).
std::unique_ptr<World> allocateBlock(const Decomposition& d, int rank, int size, int& lacking) {
    std::unique_ptr<World> block;
    int mine = size;
    try {
        block = makeBlockWorld(d, rank);
    } catch (const std::bad_alloc&) {
        mine = rank;
    }
    MPI_Allreduce(&mine, &lacking, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (lacking != size) block.reset();
    return block;
}

// The program after MPI_Init: its status.
int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    MpiSession mpi(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Not one that a rank could vote: the job ends on every rank.
        detail::outOfMemory(MPI_COMM_WORLD);
    }
}

namespace {

int run(int argc, char** argv) {
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // One set of lines for the run, rank 0's, not one a rank.
    if (rank == 0) setAnnouncementStream(&std::cout);
    detail::keepRunningWithoutConsole();
    detail::guardWritesAgainstSignals();

    Request request;
    const Parsed parsed = parse(argc, argv, request);
    if (parsed != Parsed::ok) {
        if (rank == 0)
            std::cerr << (parsed == Parsed::usage    ? usage
                          : parsed == Parsed::noZlib ? noZlib
                                                     : oneFileRaw)
                      << std::endl;
        return 2;
    }
    const Decomposition d = decompose(request.nodes, Vec3d(-1, -1, 0), Vec3d(2, 2, 3), size);
    // Every rank finds the same largest block, so all stop together.
    if (nodeCount(blockOf(d, 0)) > (std::int64_t(1) << 31)) {
        if (rank == 0)
            std::cerr << "A block of " << request.nodes[0] << " x " << request.nodes[1] << " x "
                      << request.nodes[2] << " nodes over " << size
                      << " ranks has more than 2^31 nodes; use more ranks" << std::endl;
        return 1;
    }
    int lacking = size;
    const std::unique_ptr<World> block = allocateBlock(d, rank, size, lacking);
    if (lacking != size) {
        if (rank == 0)
            std::cerr << "Not enough memory for a block of " << nodeCount(blockOf(d, lacking))
                      << " nodes on rank " << lacking << std::endl;
        return 1;
    }
    if (rank == 0) {
        detail::makeResultsDir();
        if (request.cleanOlderThan >= 0)
            detail::removeRunsOlderThan("results", request.cleanOlderThan);
    }
    // The directory stands before any rank opens a file in it.
    MPI_Barrier(MPI_COMM_WORLD);
    if (request.oneFile) {
        const bool one = detail::writeResultsShared(MPI_COMM_WORLD, d, block.get(),
                                                    request.durable);
        if (one && rank == 0) std::cout << "File written: results/fields.vti" << std::endl;
        return one ? 0 : 1;
    }
    const bool written = detail::writeResultsParallel(MPI_COMM_WORLD, d, block.get(),
                                                      request.encoding, request.durable);
    if (written) {
        int pieces = 0;
        for (int r = 0; r < size; ++r) pieces += isEmpty(blockOf(d, r)) ? 0 : 1;
        if (rank == 0)
            std::cout << "Data set written: results/fields.pvti and " << pieces << " pieces"
                      << std::endl;
    }
    return written ? 0 : 1;
}

}  // namespace
