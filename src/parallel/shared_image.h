#ifndef DOMAIN_SHARED_IMAGE_H
#define DOMAIN_SHARED_IMAGE_H

// One file written by every rank at once through MPI-IO, each rank its own
// contiguous stretches at offsets from a prefix sum of their sizes, under a
// temporary name of this run's own that one rename puts in place; and the
// image data's file of a piece for each rank in it. What a rank writes is
// made apart from where it goes (Stretch), so that another kind of file can
// be placed alike. Part of domain::mpi; not installed.

#include <domain/mpi_output.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "format/piece_file.h"
#include "parallel/parallel_image.h"

namespace domain::detail {

// The most bytes one MPI write call is given, so that its int count holds
// them.
constexpr std::uint64_t sharedWriteBytes = std::uint64_t(1) << 30;

// The byte counts of the calls that write n bytes, in order: each at most
// `limit` (at least 1).
std::vector<std::uint64_t> splitWrite(std::uint64_t n, std::uint64_t limit);

// One stretch of the file that this rank writes. The file holds its
// segments in order, and each segment the stretches of rank 0, then of rank
// 1, and so on, each rank's in the order it gives them: every rank's bytes
// of a segment are one contiguous stretch. `put` puts exactly `bytes` bytes.
struct Stretch {
    int segment = 0;
    std::uint64_t bytes = 0;
    std::function<void(ByteSink&)> put;
};

// Where this rank's stretches of each segment begin, from the bytes of the
// lower ranks' stretches in each segment (`before`, MPI_Exscan's sum) and
// of every rank's (`totals`), and the file's size; false where the file
// would be larger than MPI's offsets hold.
bool segmentStarts(const std::vector<std::uint64_t>& before,
                   const std::vector<std::uint64_t>& totals, std::vector<std::uint64_t>& starts,
                   std::uint64_t& fileBytes);

// Who makes a temporary file: a run id of 128 random bits (32 hex digits),
// and for people and for telling whether the run still lives, the host, a
// token of the running system (its boot and process-id namespace; "none"
// where unknown), the process id and its start time (0 where unknown).
struct RunStamp {
    std::string id;
    std::string host;
    std::string system;
    std::uint64_t pid = 0;
    std::uint64_t start = 0;
};

// This process's stamp, with a new run id (makeRunId).
RunStamp thisRun();

// <target>.<id>.<host>.<system>.<pid>.<start>.tmp: the temporary file's
// name beside `target` (a file name, no folder).
std::string temporaryNameOf(const std::string& target, const RunStamp& stamp);

// Whether `name` is such a name for `target`, read back into `stamp`.
bool readTemporaryName(const std::string& name, const std::string& target, RunStamp& stamp);

// Whether the run that made a temporary file is known to have ended: it
// ran on this host and system, and its process is gone or is another
// process under a reused id. Elsewhere, or where the system cannot say,
// it may still live (processEnded).
bool runIsDead(const RunStamp& stamp);

// Collective over comm: WriteError::notInOneFile on every rank where the
// ranks ask for different encodings, which one file cannot hold.
std::error_code sharedEncodingRefusal(MPI_Comm comm, const WriteOptions& options);

// Collective over comm: why this rank refuses a one-file write of `block`
// with `options`: what writeImageData refuses, a negative thread count
// (WriteError::threads), or sharedEncodingRefusal's reason. Every encoding
// and every array, windows of allocations among them, is written.
std::error_code sharedRefusal(MPI_Comm comm, const ImageData& block, const WriteOptions& options);

// Collective over comm: writes this rank's stretches (segments 0 ..
// `segments` - 1) into `file` through a temporary file and one rename, once
// every rank's bytes have reached it (its size the stretches' total, every
// rank's own count its stretches'); then rank 0 removes the temporary files
// of this name whose runs are dead. `durable`: the file synced
// (MPI_File_sync) before it is closed and renamed, and its folder after.
// Returns the same on every rank.
std::error_code commitSharedWrite(MPI_Comm comm, const std::filesystem::path& file,
                                  const std::vector<Stretch>& stretches, int segments,
                                  MPI_Info hints, bool durable);

// The first error of any rank, lowest rank first, on every rank; nothing
// is allocated, so that no rank fails between the two collectives.
std::error_code agree(MPI_Comm comm, std::error_code mine);

// The arrays of a list as the writers see them.
std::vector<ArrayRef> refsOf(const std::vector<DataArray>& list);
// The list's arrays as a layout holds them.
ArrayList listOf(const std::vector<ArrayRef>& refs);

// One rank's share of a one-file write of any kind: its layout (its piece's
// arrays and its field data), whether it writes a piece and whether the
// file's field data is its own, and the arrays of every piece (point, cell,
// and the grid's own, as many on every rank) and of the field data.
struct SharedPart {
    ImageLayout layout;
    bool holds = false;
    bool reference = false;
    std::size_t arrays = 0;
    std::size_t fields = 0;
};

// Rank 0's head of the file (piecesHead), given in raw and zlib every
// rank's appended bytes of its arrays (PiecePart::arrayBytes: `arrays`
// pieces' then `fields` field data's, for rank 0, then rank 1, ...), else
// nothing.
using SharedHead = std::function<std::string(const std::vector<std::uint64_t>& bytes)>;

// Collective over comm: every rank's part (SharedPart) made with the serial
// writer's encoders, rank 0's head, the reference rank's field data, every
// piece in rank order and the tail, written by commitSharedWrite.
std::error_code writeSharedParts(MPI_Comm comm, const std::filesystem::path& file,
                                 const SharedPart& mine, const WriteOptions& options,
                                 MPI_Info hints, const SharedHead& headOf);

// Collective over comm: the planned grid (plan.error empty) as one file of
// a piece for each rank with nodes, in the options' encoding and threads,
// written by commitSharedWrite.
std::error_code writeSharedImage(MPI_Comm comm, const std::filesystem::path& file,
                                 const ImageData& block, const WriteOptions& options,
                                 MPI_Info hints, const ParallelPlan& plan);

}  // namespace domain::detail

#endif
