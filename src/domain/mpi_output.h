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

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <domain/decomposition.h>
#include <domain/encoding.h>
#include <domain/error.h>
#include <domain/export.h>
#include <domain/grids.h>
#include <domain/image_data.h>
#include <domain/world.h>

namespace domain {

// domain-mpi's own data set, which is not the library's: deprecated, it
// leaves the library in the next major version. It writes
// results/fields.pvti as writeParallelImageFile writes an index, from each
// rank's World (made by makeBlockWorld; null on a rank without nodes), names
// the failed ranks' files on rank 0's standard error, and returns on every
// rank alike whether the data set was put in place. The results directory
// must exist; `durable` is WriteOptions::durable.
[[deprecated("the program's own; use writeParallelImageFile, which returns a std::error_code")]]
DOMAIN_MPI_API bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding, bool durable = false);

// Writes one parallel data set, the index `pvti` (a name ending in .pvti, in
// a folder that exists) and a piece for each rank whose block has nodes, at
// <stem>.<run>/piece_<rank>.vti beside it, where <run> is a tag of this
// call's own: the index, replaced whole once every piece is written (one
// collective), is the only file ever replaced, so that a reader sees the old
// data set or the new one, whole. No lock is taken. Afterwards the set that
// the replaced index had replaced, and the leftovers of runs known dead, are
// removed; the replaced set's stay until the next write. Collective over comm; each rank gives its own
// block, its offset the index of its node (0, 0, 0) in the whole grid, the
// origin the whole grid's; blocks share the nodes of the faces between them,
// and a rank may hold none (a count 0: its arrays are not looked at, only
// checked as writeImageData checks them). Field data goes into each piece
// as its rank gives it and into the index as rank 0 gives it (VTK's readers
// take the data set's field data, and its time, from the index). Refused on
// every rank alike, with nothing written, each reason a WriteError equal to
// std::errc::invalid_argument: a block that writeImageData would refuse
// (its reason; WriteError::zlibNotBuilt equals not_supported), blocks whose
// cells do not tile one box (two that overlap, a gap, a block of one node
// along an axis where the box has more) or no block with nodes at all
// (blocksDoNotTile), blocks that disagree on the origin, the spacing, the
// arrays' names, order, types, components and centring, or the field
// data's names, types, components and tuple counts (blocksDisagree).
// A piece or index that cannot be written gives that reason (the system's,
// or writeImageData's), with the previous data set left as it was. Each rank
// writes its piece with options.threads threads (negative: refused with
// std::errc::invalid_argument on every rank, before anything is made), and
// with options.durable flushes every file before the index's rename and the
// folder after it (docs/parallel.md). Returns the same on every
// rank; nothing is printed.
DOMAIN_MPI_API std::error_code writeParallelImageFile(MPI_Comm comm, const std::filesystem::path& pvti,
                                       const ImageData& block, const WriteOptions& options = {});

// writeParallelImageFile with a failure's sentence in *why on every rank
// alike (emptied on success), made only when the write fails: the rank and
// its block's reason ("rank 2: point array `phi`: 99 tuples, its block
// 10 × 10 × 1 has 100 nodes"), the blocks that overlap or the gap they
// leave ("blocks of ranks 1 and 3 overlap in nodes (4..7, 0..9, 2..3)"),
// the ranks that disagree and on what ("ranks 0 and 2 disagree on the
// spacing: (0.5, 1, 1) and (0.25, 1, 1)"), the index's name ("the index
// `out/x.vti` must end in .pvti"), or the ranks and files that could not
// be written with the system's reason. Every rank takes part in saying it,
// so some ranks may pass null (or call the form without `why`) while others
// ask. Nothing to gather:
//     std::string why;
//     if (writeParallelImageFile(comm, "out/phi.pvti", block, {}, &why) && rank == 0)
//         std::fprintf(stderr, "%s\n", why.c_str());
DOMAIN_MPI_API std::error_code writeParallelImageFile(MPI_Comm comm, const std::filesystem::path& pvti,
                                       const ImageData& block, const WriteOptions& options,
                                       std::string* why);

// Removes from `folder` the run folders of this library's parallel data sets
// whose marker is at least `seconds` old (counted in whole seconds, so any
// age up to the largest is taken as it is), with their temporary indexes,
// other than the runs that the index at their name names or records as
// replaced and the runs this host knows alive (its own host, boot and PID
// namespace, their process running), whatever the age: the leftovers of
// runs that no writer could tell dead (killed on another host or in another
// PID namespace). Not collective: one process calls it. Returns how many
// runs it removed; -1, removing nothing, for a negative `seconds`.
DOMAIN_MPI_API int removeParallelRunsOlderThan(const std::filesystem::path& folder, long long seconds);

// How a parallel data set lies on disk: an index and a piece for each rank
// with nodes (writeParallelImageFile), or one file of the whole grid
// (writeSharedImageFile).
enum class ParallelLayout { pieces, oneFile };

// Writes the blocks that writeParallelImageFile takes, refused alike on
// every rank for the same reasons, as one image-data file of the whole
// grid, `file`, in any encoding with options.threads threads per rank: a
// <Piece> for each rank with nodes, as writeImageData writes that rank's
// block (the field data the lowest such rank's), which VTK's readers put
// together into the whole grid (its extent from the blocks' lowest node).
// Every rank writes its own bytes at once through MPI-IO, in one contiguous
// stretch at an offset from a prefix sum of the sizes; on one rank the
// file is the bytes writeImageData writes (in zlib but for the offsets'
// padding). Before the commit every rank's count of what reached the file,
// and the file's size, must be the layout's, or the write fails
// (std::errc::io_error) and the old file stays. The file is written
// under a temporary name of this call's own beside `file` and renamed over
// it by rank 0 once every rank has written and closed it, so that a reader,
// a failure or a kill sees the old file or the new one, whole. `hints` go
// to MPI_File_open as they are. Arrays that are windows of an allocation
// (ArrayWindow) are written in place, the bytes those of the packed array.
// Collective over comm; returns the same on every rank; nothing is printed.
DOMAIN_MPI_API std::error_code writeSharedImageFile(MPI_Comm comm, const std::filesystem::path& file,
                                     const ImageData& block, const WriteOptions& options = {},
                                     MPI_Info hints = MPI_INFO_NULL);
// writeSharedImageFile with a failure's sentence in *why on every rank
// alike, as writeParallelImageFile's.
DOMAIN_MPI_API std::error_code writeSharedImageFile(MPI_Comm comm, const std::filesystem::path& file,
                                     const ImageData& block, const WriteOptions& options,
                                     MPI_Info hints, std::string* why);

// The parallel writers by the block's kind. An ImageData block is written
// as writeParallelImageFile and writeSharedImageFile write it.
// writeParallelFile writes rectilinear and structured blocks as the pieces
// of one grid, as writeParallelImageFile writes image blocks: the index
// (ending in .pvtr, or .pvts for a structured grid, else WriteError::fileName)
// with the whole extent, and a piece <stem>.<run>/piece_<rank>.vtr (.vts)
// with its extent for each rank whose block has nodes, as writeData writes
// that block; a rank without nodes (a coordinate list, or a count, of none)
// names no piece. Each block's offset is its node (0, 0, 0) in the whole
// grid, and the blocks tile one box as image blocks do, sharing the nodes of
// the faces between them. The index declares the point and cell arrays and
// the coordinates' types (PCoordinates) or the points' (PPoints), and holds
// rank 0's field data. Refused on every rank alike, nothing written, for the
// image blocks' reasons (writeData's for a block, the lowest such rank's;
// blocksDoNotTile; blocksDisagree for the arrays), and blocksDisagree where
// ranks with nodes give the coordinates or the points different types, where
// two rectilinear blocks give one node index along an axis different
// coordinates, or two structured blocks a node they share different points.
// Their arrays, the structured grid's points included, may be windows of
// allocations with halos (ArrayWindow).
// writeParallelFile writes an unstructured block or a point cloud as
// independent pieces through the same commit: the index (ending in .pvtu,
// or .pvtp for a cloud, else WriteError::fileName) and a piece
// <stem>.<run>/piece_<rank>.vtu (.vtp) for each rank whose points have
// tuples, as writeData writes its block (its point indices its own); a rank
// without points names no piece. The index declares the points' type and the
// point and cell arrays, and holds rank 0's field data. Refused on every
// rank alike, nothing written: a block that writeData refuses (the lowest
// such rank's reason), no rank with points (blocksDoNotTile), ranks with
// points that disagree on the points' type or on the arrays' names, order,
// types, components or centring, or on the field data's and its tuple
// counts (blocksDisagree).
// The overloads with `why` put a failure's sentence in *why on every rank
// alike, as writeParallelImageFile's: the lowest refusing rank's own reason
// ("rank 2: point array `p`: 4 tuples, the grid has 5 points"), the ranks
// that disagree and on what ("ranks 0 and 2 disagree on point array `p`'s
// type: Float64 and Float32"), "no rank's block has points", the index's
// name ("the index `out/x.vti` must end in .pvtu"), or the ranks and files
// that could not be written.
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const ImageData& block,
                                                 const WriteOptions& options = {});
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const RectilinearData& block,
                                                 const WriteOptions& options = {});
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const StructuredData& block,
                                                 const WriteOptions& options = {});
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const UnstructuredData& block,
                                                 const WriteOptions& options = {});
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const PointCloudData& block,
                                                 const WriteOptions& options = {});
// writeParallelFile with a failure's sentence in *why on every rank alike
// (emptied on success), as writeParallelImageFile's: "rank 2: point array
// `phi`: 99 tuples, its block 10 × 10 × 1 has 100 nodes", "blocks of ranks 1
// and 3 overlap in nodes (4..7, 0..9, 2..3)", "ranks 0 and 2 disagree on x
// at node 4: 0.5 and 0.25", "ranks 0 and 1 disagree on the point at node
// (2, 0, 1): (1, 0, 1) and (1, 0.5, 1)", "the index `out/g.vtr` must end in
// .pvtr".
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const ImageData& block,
                                                 const WriteOptions& options, std::string* why);
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const RectilinearData& block,
                                                 const WriteOptions& options, std::string* why);
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const StructuredData& block,
                                                 const WriteOptions& options, std::string* why);
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const UnstructuredData& block,
                                                 const WriteOptions& options, std::string* why);
DOMAIN_MPI_API std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                                 const PointCloudData& block,
                                                 const WriteOptions& options, std::string* why);
// writeSharedFile writes every kind as one file of its kind, `file` (.vti,
// .vtr, .vts, .vtu, .vtp by VTK's custom; the name is not checked), through
// the machinery of writeSharedImageFile: every encoding, options.threads
// threads per rank, every rank's bytes checked before the one rename, the
// old file kept on a failure. A <Piece> for each rank with data (its
// points', or its coordinates', tuples), as writeData writes its block; the
// field data the lowest such rank's. Rectilinear and structured blocks tile
// one box as image blocks do (each piece's Extent in the WholeExtent of the
// box; refused as writeSharedImageFile refuses blocks that do not tile,
// WriteError::blocksDoNotTile); unstructured blocks and clouds are
// independent pieces (each rank's point indices its own). Refused on every
// rank alike with nothing written: what writeData refuses of a block (the
// lowest such rank's reason), no rank with data (blocksDoNotTile), ranks
// with data that disagree on the arrays as writeParallelFile's pieces do or
// on the type of the points or the coordinates (blocksDisagree), ranks that
// ask for different encodings (WriteError::notInOneFile). Windows of an
// allocation (ArrayWindow) are written in place wherever writeData takes
// them.
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const ImageData& block,
                                               const WriteOptions& options = {},
                                               MPI_Info hints = MPI_INFO_NULL);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const RectilinearData& block,
                                               const WriteOptions& options = {},
                                               MPI_Info hints = MPI_INFO_NULL);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const StructuredData& block,
                                               const WriteOptions& options = {},
                                               MPI_Info hints = MPI_INFO_NULL);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const UnstructuredData& block,
                                               const WriteOptions& options = {},
                                               MPI_Info hints = MPI_INFO_NULL);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const PointCloudData& block,
                                               const WriteOptions& options = {},
                                               MPI_Info hints = MPI_INFO_NULL);
// writeSharedFile with a failure's sentence in *why on every rank alike,
// as writeSharedImageFile's ("rank 2: point array `p`: ...", "ranks 0 and 2
// disagree on the points' type: Float32 and Float64", "no rank's block
// has points").
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const ImageData& block, const WriteOptions& options,
                                               MPI_Info hints, std::string* why);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const RectilinearData& block,
                                               const WriteOptions& options, MPI_Info hints,
                                               std::string* why);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const StructuredData& block,
                                               const WriteOptions& options, MPI_Info hints,
                                               std::string* why);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const UnstructuredData& block,
                                               const WriteOptions& options, MPI_Info hints,
                                               std::string* why);
DOMAIN_MPI_API std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                               const PointCloudData& block,
                                               const WriteOptions& options, MPI_Info hints,
                                               std::string* why);

// A series of parallel data sets and the ParaView collection (.pvd) that
// lists them with their times, as TimeSeries does for single files: step n
// is the parallel data set <stem>_<n>.pvti beside the .pvd (n from 0,
// zero-padded to 6 digits), written by writeParallelImageFile, and then rank
// 0 replaces the .pvd whole, listing every step; a series of another kind
// of grid has steps <stem>_<n>.pvtr, .pvts, .pvtu or .pvtp, written by
// writeParallelFile. A series holds one kind: the kind of its listed steps,
// or, while it lists none, of its first step. Opened on an existing .pvd
// of parallel data sets of one kind (.pvti, .pvtr, .pvts, .pvtu, .pvtp), a
// ParallelTimeSeries' or another tool's in
// VTK's collection format, it continues after its steps; a write at
// a time not later than the last step's is a restart: those steps leave the
// .pvd and their data sets (index and pieces) are removed, where the series
// numbered them itself (<stem>_<n> beside the .pvd, an index of this
// library's run); another tool's files stay. Only rank 0 reads
// and writes the .pvd; before its first step it removes what dead writers of
// this series left (docs/parallel.md). It cannot be copied: two writers of
// one series would each drop the other's steps; a .pvd that another writer
// replaced since this series read or wrote it is refused. The series talks
// over its own duplicate of the caller's communicator.
class DOMAIN_MPI_API ParallelTimeSeries {
public:
    // Collective over comm (MPI_Comm_dup): rank 0 reads the .pvd, if there
    // is one. With ParallelLayout::oneFile, step n is the one file
    // <stem>_<n>.vti, written by writeSharedImageFile (.vtr, .vts, .vtu or
    // .vtp by writeSharedFile for the other kinds).
    ParallelTimeSeries(MPI_Comm comm, std::filesystem::path pvd, WriteOptions options = {},
                       ParallelLayout layout = ParallelLayout::pieces);
    // Collective over comm (MPI_Comm_free of the duplicate): a series is
    // destroyed before MPI_Finalize (after it, the duplicate is left to MPI).
    ~ParallelTimeSeries();

    ParallelTimeSeries(const ParallelTimeSeries&) = delete;
    ParallelTimeSeries& operator=(const ParallelTimeSeries&) = delete;

    // Writes one step, collective over comm, each rank its own block as for
    // writeParallelImageFile with the step's time after its field data as
    // TimeValue (one Float64, in the index and every piece), and returns the
    // same on every rank: besides that function's reasons, a time that is
    // not finite or not the same on every rank gives WriteError::time (equal
    // to std::errc::invalid_argument), and a .pvd at the
    // series' name that rank 0 could not read, or that it cannot continue
    // (WriteError::collection, equal to std::errc::invalid_argument: not
    // VTK's collection format, or listing
    // parts, groups, times that do not increase, a file twice, or one outside
    // its folder or not a .pvti), gives that reason on every write, with
    // nothing touched; a .pvd replaced by another writer since this series read or
    // wrote it gives std::errc::device_or_resource_busy, and a step number
    // that would wrap std::errc::value_too_large, each with nothing touched.
    // An allocation that fails where no agreement can carry it ends the job
    // (MPI_Abort, status 1).
    std::error_code write(double time, const ImageData& block);
    // write, with a failure's sentence in *why on every rank alike (emptied
    // on success), as writeParallelImageFile's, or naming the .pvd or the
    // time refused ("ranks 0 and 1 disagree on the time: 0.5 and 1").
    std::error_code write(double time, const ImageData& block, std::string* why);
    // A step of another kind of grid, each rank's block as writeParallelFile
    // (pieces) or writeSharedFile (one file) takes it, written as write
    // writes an image step, for the same reasons and with the writer's own.
    // A step of another kind than the series' (the steps it lists), or ranks
    // that give blocks of different kinds, is refused with WriteError::gridKind
    // (equal to std::errc::invalid_argument) on every rank, nothing touched
    // ("a step of .pvtu files in `run.pvd`, a series of .pvti files"). Each
    // rank's own reasons and the time are agreed before a restart drops any
    // step, and for rectilinear and structured blocks in either layout and
    // unstructured and point-cloud pieces all the writer's reasons; what one
    // file of unstructured blocks or clouds refuses across ranks may come
    // after a restart's steps are dropped.
    std::error_code write(double time, const RectilinearData& block);
    std::error_code write(double time, const StructuredData& block);
    std::error_code write(double time, const UnstructuredData& block);
    std::error_code write(double time, const PointCloudData& block);
    std::error_code write(double time, const RectilinearData& block, std::string* why);
    std::error_code write(double time, const StructuredData& block, std::string* why);
    std::error_code write(double time, const UnstructuredData& block, std::string* why);
    std::error_code write(double time, const PointCloudData& block, std::string* why);

private:
    template <typename Data>
    std::error_code writeKind(double time, const Data& block, std::string* why);
    template <typename Data>
    std::error_code writeStep(double time, const Data& block, std::string* why);

    MPI_Comm comm = MPI_COMM_NULL;
    std::filesystem::path pvd;
    WriteOptions options;
    ParallelLayout layout;
    // Rank 0's: the listed steps, the number of the next step's data set and
    // why the existing .pvd cannot be continued.
    std::vector<TimeSeries::Step> listed;
    std::uint64_t next = 0;
    std::error_code opened;
    // Rank 0's: which file stood at the .pvd's name when it was last read
    // or written, and whether dead writers' leftovers were swept.
    std::array<long long, 2> seen{{-1, -1}};
    bool swept = false;
    // Rank 0's: the extension of the steps' files, the series' kind's in
    // its layout; the layout's image one until a step of another kind is
    // written on a series without steps.
    std::string extension;
};

}  // namespace domain

#endif
