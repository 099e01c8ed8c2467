#ifndef DOMAIN_MPI_OUTPUT_H
#define DOMAIN_MPI_OUTPUT_H

// MPI's C interface alone: OpenMPI's and MPICH's deprecated C++ bindings stay
// out of the caller's build.
#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include <domain/decomposition.h>
#include <domain/encoding.h>
#include <domain/export.h>
#include <domain/image_data.h>
#include <domain/world.h>

namespace domain {

// Writes one data set from the blocks of a decomposition, one block a rank
// of comm (whose size is the decomposition's rank count): each rank with
// nodes its piece results/fields.<run>/piece_<rank>.vti from `block` (its
// World, made by makeBlockWorld; null on a rank without nodes), where <run>
// is a tag of this call's own, and rank 0 the index results/fields.pvti
// naming those pieces. The index, replaced whole once every rank has written
// its piece (one collective), is the only file ever replaced: a reader sees
// the old data set or the new one, whole. Afterwards the pieces of sets older
// than the one replaced, and the leftovers of runs that died, are removed;
// the replaced set's stay until the next write. When any rank fails, nothing
// is replaced, this call's pieces are removed, and rank 0 names the failed
// ranks' files on standard error. The results directory must exist.
// Collective over comm; returns, on every rank alike, whether the data set
// was put in place.
DOMAIN_MPI_API bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding);

// Writes one parallel data set, the index `pvti` (a name ending in .pvti, in
// a folder that exists) and a piece for each rank whose block has nodes, at
// <stem>.<run>/piece_<rank>.vti beside it, committed as writeResultsParallel
// commits its own: the index, replaced whole once every piece is written, is
// the only file ever replaced. Collective over comm; each rank gives its own
// block, its offset the index of its node (0, 0, 0) in the whole grid, the
// origin the whole grid's; blocks share the nodes of the faces between them,
// and a rank may hold none (a count 0: its arrays are not looked at, only
// checked as writeImageData checks them). Refused on every rank alike, with
// nothing written: a block that writeImageData would refuse (its reason,
// std::errc::invalid_argument or not_supported), and, with
// std::errc::invalid_argument, blocks whose cells do not tile one box (two
// that overlap, a gap, a block of one node along an axis where the box has
// more), no block with nodes at all, or blocks that disagree on the origin,
// the spacing, or the arrays' names, order, types, components and centring.
// A piece or index that cannot be written gives that reason (the system's,
// or writeImageData's), with the previous data set left as it was. Each rank
// writes its piece with options.threads threads. Returns the same on every
// rank; nothing is printed.
DOMAIN_MPI_API std::error_code writeParallelImageFile(MPI_Comm comm, const std::filesystem::path& pvti,
                                       const ImageData& block, const WriteOptions& options = {});

// A series of parallel data sets and the ParaView collection (.pvd) that
// lists them with their times, as TimeSeries does for single files: step n
// is the parallel data set <stem>_<n>.pvti beside the .pvd (n from 0,
// zero-padded to 6 digits), written by writeParallelImageFile, and then rank
// 0 replaces the .pvd whole, listing every step. Opened on an existing .pvd
// of parallel data sets (.pvti), a ParallelTimeSeries' or another tool's in
// VTK's collection format, it continues after its steps; a write at
// a time not later than the last step's is a restart: those steps leave the
// .pvd and their data sets (index and pieces) are removed. Only rank 0 reads
// and writes the .pvd. It cannot be copied: two writers of one series would
// each drop the other's steps.
class DOMAIN_MPI_API ParallelTimeSeries {
public:
    // Not collective: rank 0 reads the .pvd, if there is one. comm must stay
    // valid for the series' writes.
    ParallelTimeSeries(MPI_Comm comm, std::filesystem::path pvd, WriteOptions options = {});

    ParallelTimeSeries(const ParallelTimeSeries&) = delete;
    ParallelTimeSeries& operator=(const ParallelTimeSeries&) = delete;

    // Writes one step, collective over comm, each rank its own block as for
    // writeParallelImageFile, and returns the same on every rank: besides
    // that function's reasons, a time that is not finite or not the same on
    // every rank gives std::errc::invalid_argument, and a .pvd at the
    // series' name that rank 0 could not read, or that it cannot continue
    // (std::errc::invalid_argument: not VTK's collection format, or listing
    // parts, groups, times that do not increase, a file twice, or one outside
    // its folder or not a .pvti), gives that reason on every write, with
    // nothing touched.
    std::error_code write(double time, const ImageData& block);

private:
    MPI_Comm comm;
    std::filesystem::path pvd;
    WriteOptions options;
    // Rank 0's: the listed steps, the number of the next step's data set and
    // why the existing .pvd cannot be continued.
    std::vector<TimeSeries::Step> listed;
    std::uint64_t next = 0;
    std::error_code opened;
};

}  // namespace domain

#endif
