#ifndef DOMAIN_SHARED_IMAGE_H
#define DOMAIN_SHARED_IMAGE_H

// One image-data file of the whole grid written by every rank at once
// through MPI-IO: the raw layout's head and tail by rank 0, each array's
// bytes by the ranks that own them, under a temporary name of this run's
// own that one rename puts in place. Part of domain::mpi; not installed.

#include <domain/mpi_output.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "parallel/parallel_image.h"

namespace domain::detail {

// A box of an array's bytes: `bytes` bytes from byte `byte` of each of
// `rows` rows from row `row`, in each of `layers` layers from `layer`.
struct ByteBox {
    std::uint64_t byte, bytes;
    std::uint64_t row, rows;
    std::uint64_t layer, layers;
};

// A region of `layers` layers of `rows` rows of `rowBytes` bytes split into
// boxes of at most `limit` bytes (at least 1), in file order: whole layers
// where one fits, else whole rows, else runs within a row. Every count in a
// box is then at most `limit`, so that MPI's int counts hold it.
std::vector<ByteBox> splitRegion(std::uint64_t rowBytes, std::uint64_t rows,
                                 std::uint64_t layers, std::uint64_t limit);

// The most bytes one rank gives one collective write.
constexpr std::uint64_t sharedWriteBytes = std::uint64_t(1) << 30;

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

// Why this rank refuses a one-file write of `block` with `options`: what
// writeImageData refuses, a negative thread count (WriteError::threads), or
// an encoding other than raw or an array of separate components
// (WriteError::notInOneFile, equal to std::errc::not_supported).
std::error_code sharedRefusal(const ImageData& block, const WriteOptions& options);

// Collective over comm: writes the planned grid (plan.error empty) into
// `file` through a temporary file and one rename; then rank 0 removes the
// temporary files of this name whose runs are dead. `durable`: the file
// synced (MPI_File_sync) before it is closed and renamed, and its folder
// after. Returns the same on every rank.
std::error_code commitSharedWrite(MPI_Comm comm, const std::filesystem::path& file,
                                  const ImageData& block, MPI_Info hints,
                                  const ParallelPlan& plan, bool durable);


}  // namespace domain::detail

#endif
