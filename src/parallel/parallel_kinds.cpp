// The parallel writers of pieces by the block's kind: image blocks go to the
// image writer; rectilinear and structured blocks are written as pieces of
// one grid, unstructured grids and point clouds as independent pieces, each
// through the commit, a refusal said on every rank. One file of each kind
// is shared_kinds.cpp's.

#include <domain/mpi_output.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "format/check_layout.h"
#include "format/grids_detail.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
#include "format/pvti_index_detail.h"
#include "parallel/parallel_commit.h"
#include "parallel/parallel_grids.h"
#include "parallel/parallel_image.h"
#include "parallel/parallel_kinds.h"

namespace domain {

using namespace detail;

namespace {

const std::vector<DataArray> noArrays;

const std::vector<DataArray>& cellsOf(const UnstructuredData& d) { return d.cellData; }
const std::vector<DataArray>& cellsOf(const PointCloudData&) { return noArrays; }

const char* indexElementOf(const UnstructuredData&) { return "PUnstructuredGrid"; }
const char* indexElementOf(const PointCloudData&) { return "PPolyData"; }

template <typename T>
void append(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
T take(const std::string& s, std::size_t& at) {
    T v{};
    if (at + sizeof v <= s.size()) std::memcpy(&v, s.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

// What every rank with a piece must agree on, as bytes: the points' type,
// then for point, cell and field data the arrays' count and each one's
// type, components and name (field data's with its tuple count too).
template <typename Data>
std::string describeKind(const Data& data) {
    std::string s;
    append(s, std::int32_t(data.grid.points.type()));
    const std::vector<DataArray>* const lists[3] = {&data.pointData, &cellsOf(data),
                                                    &data.fieldData};
    for (int c = 0; c < 3; ++c) {
        append(s, std::uint64_t(lists[c]->size()));
        for (const DataArray& a : *lists[c]) {
            append(s, std::int32_t(a.type()));
            append(s, std::int32_t(a.components()));
            append(s, std::uint64_t(c == 2 ? a.tuples() : 0));
            append(s, std::uint64_t(a.name().size()));
            s += a.name();
        }
    }
    return s;
}

// describeKind's bytes read back: the points' type, and in `arrays` the point,
// cell and field arrays' declarations.
DataType readKindDescription(const std::string& s, ParallelPlan& arrays) {
    std::size_t at = 0;
    const DataType pointsType = DataType(take<std::int32_t>(s, at));
    std::vector<DeclaredArray>* const lists[3] = {&arrays.point, &arrays.cell, &arrays.field};
    for (int c = 0; c < 3; ++c) {
        const std::uint64_t count = take<std::uint64_t>(s, at);
        for (std::uint64_t i = 0; i < count && at < s.size(); ++i) {
            DeclaredArray a{std::string(), DataType(take<std::int32_t>(s, at)), 0};
            a.components = take<std::int32_t>(s, at);
            a.tuples = take<std::uint64_t>(s, at);
            const std::uint64_t length = take<std::uint64_t>(s, at);
            a.name = s.substr(std::min(at, s.size()), std::size_t(length));
            at += std::size_t(length);
            lists[c]->push_back(std::move(a));
        }
    }
    return pointsType;
}

// How two ranks' descriptions differ: the first difference, as "ranks 0
// and 2 disagree on point array `p`'s type: Float64 and Float32".
std::string kindDisagreement(int ra, const std::string& a, int rb, const std::string& b) {
    ParallelPlan x, y;
    const DataType ta = readKindDescription(a, x);
    const DataType tb = readKindDescription(b, y);
    if (ta != tb)
        return "ranks " + std::to_string(ra) + " and " + std::to_string(rb) +
               " disagree on the points' type: " + typeName(ta) + " and " + typeName(tb);
    return disagreement(ra, x, rb, y);
}

// This rank's reason to refuse, said: its thread count's or its block's.
template <typename Data>
std::string ownRefusal(const Data& block, const WriteOptions& options, std::error_code e) {
    std::string why;
    if (checkOptions(options, &why) || checkData(block, options.encoding, &why)) return why;
    if (e == std::errc::not_enough_memory) return "memory ran out";
    return e.message();
}

// Collective over comm: the lowest refusing rank's reason (`mine`, else its
// options' or its block's) on every rank, with that rank's sentence,
// "rank 2: ..." (or `mineSaid` where given). Sets `pieces` to which ranks
// have a piece (`piece` on each).
template <typename Data>
ParallelPlan agreeOwn(MPI_Comm comm, const Data& block, const WriteOptions& options,
                      std::error_code mine, const std::string& mineSaid, bool piece,
                      std::vector<int>& pieces) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    if (!mine) mine = checkOptions(options);
    if (!mine) mine = checkData(block, options.encoding);
    const SentError sent = toSent(mine);
    int record[3] = {piece ? 1 : 0, sent.value, sent.category};
    std::vector<int> all(3 * std::size_t(size));
    MPI_Allgather(record, 3, MPI_INT, all.data(), 3, MPI_INT, comm);
    pieces.assign(std::size_t(size), 0);
    ParallelPlan plan;
    int refusing = -1;
    for (int r = 0; r < size; ++r) {
        const int* at = &all[3 * std::size_t(r)];
        pieces[std::size_t(r)] = at[0];
        const std::error_code e = fromSent({at[1], at[2]});
        if (e && !plan.error) {
            plan.error = e;
            refusing = r;
        }
    }
    if (plan.error) {
        std::string said;
        if (rank == refusing)
            said = mineSaid.empty()
                       ? "rank " + std::to_string(rank) + ": " + ownRefusal(block, options, mine)
                       : mineSaid;
        plan.message = sayAll(comm, refusing, said);
    }
    return plan;
}

// Collective over comm: the lowest rank's own reason to refuse (agreeOwn),
// else no rank with points (blocksDoNotTile), else ranks with points that
// disagree on the points' type or the arrays (blocksDisagree), each with
// its sentence. Sets `pieces` to which ranks have points and `told` to the
// description of the lowest one's block.
template <typename Data>
ParallelPlan planPieces(MPI_Comm comm, const Data& block, const WriteOptions& options,
                        std::vector<int>& pieces, std::string& told, std::error_code mine = {},
                        const std::string& mineSaid = {}) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    const bool piece = block.grid.points.tuples() > 0;
    ParallelPlan plan = agreeOwn(comm, block, options, mine, mineSaid, piece, pieces);
    if (plan.error) return plan;
    const int reference = int(std::find(pieces.begin(), pieces.end(), 1) - pieces.begin());
    if (reference == size) {
        plan.error = WriteError::blocksDoNotTile;
        plan.message = "no rank's block has points";
        return plan;
    }
    const std::string own = describeKind(block);
    unsigned long long length = own.size();
    MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, reference, comm);
    if (length > INT_MAX) {
        plan.error = WriteError::tooLarge;
        plan.message = "rank " + std::to_string(reference) + "'s arrays take " +
                       std::to_string(length) + " bytes to describe, more than one message holds";
        return plan;
    }
    told = rank == reference ? own : std::string(std::size_t(length), '\0');
    MPI_Bcast(&told[0], int(length), MPI_BYTE, reference, comm);
    // The lowest rank that disagrees, or size where none does.
    const int disagrees = piece && own != told ? rank : size;
    int first = size;
    MPI_Allreduce(&disagrees, &first, 1, MPI_INT, MPI_MIN, comm);
    if (first < size) {
        plan.error = WriteError::blocksDisagree;
        plan.message = sayAll(comm, first,
                              rank == first ? kindDisagreement(reference, told, rank, own)
                                            : std::string());
    }
    return plan;
}

// Independent pieces, one for each rank with points, and their index; with
// `why`, a failure's sentence on every rank; `sweep` as CommitOptions'.
template <typename Data>
std::error_code writePieces(MPI_Comm comm, const std::filesystem::path& index, const Data& block,
                            const WriteOptions& options, std::string* why, bool sweep = true) {
    if (why) why->clear();
    try {
        std::vector<int> pieces;
        std::string told;
        const ParallelPlan plan = planPieces(comm, block, options, pieces, told);
        if (plan.error) {
            if (why) *why = plan.message;
            return plan.error;
        }
        int rank = 0;
        MPI_Comm_rank(comm, &rank);
        const std::function<void(std::ostream&)> piece = [&](std::ostream& out) {
            const std::error_code e = writeData(out, block, options);
            if (e == std::errc::not_enough_memory) throw std::bad_alloc();
            if (e) out.setstate(std::ios::badbit);
        };
        const auto writeIndex = [&](std::ostream& out, const std::vector<std::string>& sources) {
            ParallelPlan declared;
            const DataType pointsType = readKindDescription(told, declared);
            const auto refs = [](const std::vector<DeclaredArray>& list) {
                std::vector<ArrayRef> r;
                for (const DeclaredArray& a : list)
                    r.push_back(ArrayRef{a.name, a.type, nullptr, 0, a.components});
                return r;
            };
            const std::vector<ArrayRef> point = refs(declared.point), cell = refs(declared.cell);
            // Rank 0's field data, values and all, as VTK's readers take the
            // data set's field data from the index.
            std::vector<ArrayRef> field;
            for (const DataArray& a : block.fieldData) field.push_back(refOf(a));
            const ImageLayout whole{ImageGrid{}, ArrayList{point.data(), point.size()},
                                    ArrayList{cell.data(), cell.size()},
                                    ArrayList{field.data(), field.size()}};
            std::vector<std::string> named;
            for (const std::string& s : sources)
                if (!s.empty()) named.push_back(s);
            TextBlock b(out);
            putPUnstructured(b, indexElementOf(block), whole, pointsType, named);
            b.flush();
        };
        CommitOptions commit;
        commit.durable = options.durable;
        commit.sweep = sweep;
        commit.pieceExtension = std::string(extensionOf(block));
        const CommitOutcome outcome = commitDataSet(
            comm, index, pieces[std::size_t(rank)] ? &piece : nullptr, writeIndex, commit);
        // Said on every rank, whether or not it asked, as the sentence of a
        // commit that failed is one collective.
        if (outcome.error) {
            std::string said = outcome.error == WriteError::fileName
                                   ? "the index " + quoted(index) + " must end in " +
                                         indexExtensionOf(commit.pieceExtension)
                                   : commitFailure(comm, index, outcome);
            if (why) *why = std::move(said);
        }
        return outcome.error;
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

// Rectilinear or structured blocks of one grid as pieces with their
// extents, and their index; with `why`, a failure's sentence on every rank.
template <typename Data>
std::error_code writeBlockPieces(MPI_Comm comm, const std::filesystem::path& index,
                                 const Data& block, const WriteOptions& options,
                                 std::string* why) {
    try {
        if (why) why->clear();
        StructuredPlan plan;
        if (const std::error_code e = planStructuredBlocks(comm, block, options, plan, why))
            return e;
        int rank = 0;
        MPI_Comm_rank(comm, &rank);
        const std::function<void(std::ostream&)> piece = [&](std::ostream& out) {
            const std::error_code e = writeData(out, block, options);
            if (e == std::errc::not_enough_memory) throw std::bad_alloc();
            if (e) out.setstate(std::ios::badbit);
        };
        const auto writeIndex = [&](std::ostream& out, const std::vector<std::string>& sources) {
            const std::vector<ArrayRef> point = declaredRefs(plan.blocks.point),
                                        cell = declaredRefs(plan.blocks.cell),
                                        geometry = declaredRefs(plan.geometry);
            // Rank 0's field data, values and all, as VTK's readers take the
            // data set's field data from the index.
            std::vector<ArrayRef> field;
            for (const DataArray& a : block.fieldData) field.push_back(refOf(a));
            ImageLayout whole{plan.blocks.whole, ArrayList{point.data(), point.size()},
                              ArrayList{cell.data(), cell.size()},
                              ArrayList{field.data(), field.size()}};
            whole.kind = std::is_same_v<Data, RectilinearData> ? GridKind::rectilinear
                                                               : GridKind::structured;
            whole.geometry = ArrayList{geometry.data(), geometry.size()};
            std::vector<IndexPiece> pieces;
            for (std::size_t r = 0; r < sources.size(); ++r) {
                if (sources[r].empty()) continue;
                const std::array<int, 6>& b = plan.blocks.blocks[r];
                pieces.push_back({Vec3i(b[0], b[1], b[2]), Vec3i(b[3], b[4], b[5]), sources[r]});
            }
            TextBlock b(out);
            putPStructured(b, whole, pieces);
            b.flush();
        };
        const std::array<int, 6>& mine = plan.blocks.blocks[std::size_t(rank)];
        const bool holds = hasNodes(mine);
        CommitOptions commit;
        commit.durable = options.durable;
        commit.pieceExtension = std::string(extensionOf(block));
        const CommitOutcome outcome =
            commitDataSet(comm, index, holds ? &piece : nullptr, writeIndex, commit);
        // Said on every rank that failed, whether or not it asked, as the
        // sentence is one collective.
        if (outcome.error) {
            std::string said =
                outcome.error == WriteError::fileName
                    ? "the index " + quoted(index) + " must end in " +
                          indexExtensionOf(commit.pieceExtension)
                    : commitFailure(comm, index, outcome);
            if (why) *why = std::move(said);
        }
        return outcome.error;
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

}  // namespace

namespace detail {

ParallelPlan planKindStep(MPI_Comm comm, const RectilinearData& block, const WriteOptions& options,
                          ParallelLayout, std::error_code mine, const std::string& mineSaid) {
    StructuredPlan plan;
    planStructuredBlocks(comm, block, options, plan, nullptr, mine, mineSaid);
    return plan.blocks;
}
ParallelPlan planKindStep(MPI_Comm comm, const StructuredData& block, const WriteOptions& options,
                          ParallelLayout, std::error_code mine, const std::string& mineSaid) {
    StructuredPlan plan;
    planStructuredBlocks(comm, block, options, plan, nullptr, mine, mineSaid);
    return plan.blocks;
}
ParallelPlan planKindStep(MPI_Comm comm, const UnstructuredData& block,
                          const WriteOptions& options, ParallelLayout layout, std::error_code mine,
                          const std::string& mineSaid) {
    std::vector<int> pieces;
    std::string told;
    if (layout == ParallelLayout::pieces)
        return planPieces(comm, block, options, pieces, told, mine, mineSaid);
    return agreeOwn(comm, block, options, mine, mineSaid, false, pieces);
}
ParallelPlan planKindStep(MPI_Comm comm, const PointCloudData& block, const WriteOptions& options,
                          ParallelLayout layout, std::error_code mine, const std::string& mineSaid) {
    std::vector<int> pieces;
    std::string told;
    if (layout == ParallelLayout::pieces)
        return planPieces(comm, block, options, pieces, told, mine, mineSaid);
    return agreeOwn(comm, block, options, mine, mineSaid, false, pieces);
}

std::error_code writeIndependentPieces(MPI_Comm comm, const std::filesystem::path& index,
                                      const UnstructuredData& block, const WriteOptions& options,
                                      std::string* why, bool sweep) {
    return writePieces(comm, index, block, options, why, sweep);
}
std::error_code writeIndependentPieces(MPI_Comm comm, const std::filesystem::path& index,
                                      const PointCloudData& block, const WriteOptions& options,
                                      std::string* why, bool sweep) {
    return writePieces(comm, index, block, options, why, sweep);
}

}  // namespace detail

std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const ImageData& block, const WriteOptions& options) {
    return writeParallelImageFile(comm, index, block, options);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const ImageData& block, const WriteOptions& options,
                                  std::string* why) {
    return writeParallelImageFile(comm, index, block, options, why);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const RectilinearData& block, const WriteOptions& options) {
    return writeBlockPieces(comm, index, block, options, nullptr);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const RectilinearData& block, const WriteOptions& options,
                                  std::string* why) {
    return writeBlockPieces(comm, index, block, options, why);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const StructuredData& block, const WriteOptions& options) {
    return writeBlockPieces(comm, index, block, options, nullptr);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const StructuredData& block, const WriteOptions& options,
                                  std::string* why) {
    return writeBlockPieces(comm, index, block, options, why);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const UnstructuredData& block, const WriteOptions& options) {
    return writePieces(comm, index, block, options, nullptr);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const PointCloudData& block, const WriteOptions& options) {
    return writePieces(comm, index, block, options, nullptr);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const UnstructuredData& block, const WriteOptions& options,
                                  std::string* why) {
    return writePieces(comm, index, block, options, why);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const PointCloudData& block, const WriteOptions& options,
                                  std::string* why) {
    return writePieces(comm, index, block, options, why);
}

}  // namespace domain
