// One file from every rank for every kind: image blocks go to the image
// writer; rectilinear and structured blocks tile one box as their pieces do,
// unstructured grids and point clouds are independent pieces (each rank's
// point indices its own). Every kind's file is placed by the one-file
// machinery of shared_image.h, a <Piece> for each rank with data.

#include <domain/mpi_output.h>

#include <array>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <new>
#include <string>
#include <vector>

#include "format/grids_detail.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
#include "parallel/parallel_commit.h"
#include "parallel/parallel_grids.h"
#include "parallel/parallel_image.h"
#include "parallel/shared_image.h"

namespace domain {

using namespace detail;

namespace {

namespace fs = std::filesystem;

const std::vector<DataArray> noArrays;

template <typename Data>
const std::vector<DataArray>& cellsOf(const Data& data) {
    return data.cellData;
}
const std::vector<DataArray>& cellsOf(const PointCloudData&) { return noArrays; }

// An independent block as an image block of no nodes, so that its arrays
// are described and agreed on as image blocks' are.
template <typename Data>
ImageData asImageBlock(const Data& b) {
    return ImageData{ImageGrid{Vec3i(0, 0, 0), Vec3d(0, 0, 0), Vec3d(1, 1, 1)}, b.pointData,
                     cellsOf(b), b.fieldData};
}

// Whether an independent block has data: its points have tuples.
template <typename Data>
bool holdsData(const Data& b) {
    return b.grid.points.tuples() > 0;
}

// This rank's own reason to refuse a one-file write, its sentence in `said`
// ("rank 2: ..."): its options', its block's (writeData's), or the ranks'
// encodings that differ (`encodings`, the same on every rank).
template <typename Data>
std::error_code ownRefusal(int rank, const Data& block, const WriteOptions& options,
                           std::error_code encodings, std::string& said) {
    std::string why;
    std::error_code e = checkOptions(options, &why);
    if (!e) e = checkData(block, options.encoding, &why);
    if (!e && encodings) {
        e = encodings;
        why = oneFileRefusal();
    }
    if (e == std::errc::not_enough_memory && why.empty()) why = "memory ran out";
    if (e) said = "rank " + std::to_string(rank) + ": " + why;
    return e;
}

// Collective over comm, for independent pieces: the lowest rank's reason to
// refuse (said by it), else no rank with points (blocksDoNotTile), else the
// lowest rank with points that disagrees with the lowest one on the arrays
// (blocksDisagree). The plan holds the arrays as the lowest rank with
// points has them, and as each rank's block one node where it has points.
template <typename Data>
ParallelPlan planIndependent(MPI_Comm comm, const Data& block, const WriteOptions& options,
                             std::error_code encodings) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    ParallelPlan plan;
    std::string said;
    const std::error_code mine = ownRefusal(rank, block, options, encodings, said);
    const bool holds = holdsData(block);
    const std::string own = mine ? std::string() : describe(asImageBlock(block));
    const SentError sent = toSent(mine);
    int record[3] = {holds ? 1 : 0, sent.value, sent.category};
    std::vector<int> all(3 * std::size_t(size));
    MPI_Allgather(record, 3, MPI_INT, all.data(), 3, MPI_INT, comm);
    plan.blocks.assign(std::size_t(size), std::array<int, 6>{{0, 0, 0, 0, 0, 0}});
    int refusing = -1;
    for (int r = 0; r < size; ++r) {
        const int* at = &all[3 * std::size_t(r)];
        const std::error_code e = fromSent({at[1], at[2]});
        if (e && !plan.error) {
            plan.error = e;
            refusing = r;
        }
        if (at[0]) {
            plan.blocks[std::size_t(r)] = {{0, 0, 0, 1, 1, 1}};
            if (plan.reference < 0) plan.reference = r;
        }
    }
    if (plan.error) {
        plan.message = sayAll(comm, refusing, rank == refusing ? said : std::string());
        return plan;
    }
    if (plan.reference < 0) {
        plan.error = WriteError::blocksDoNotTile;
        plan.message = "no rank's block has points";
        return plan;
    }
    unsigned long long length = own.size();
    MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, plan.reference, comm);
    if (length > INT_MAX) {
        plan.error = WriteError::tooLarge;
        plan.message = "rank " + std::to_string(plan.reference) + "'s arrays take " +
                       std::to_string(length) + " bytes to describe, more than one message holds";
        return plan;
    }
    std::string told = rank == plan.reference ? own : std::string(std::size_t(length), '\0');
    MPI_Bcast(&told[0], int(length), MPI_BYTE, plan.reference, comm);
    int disagrees = !holds || own == told ? size : rank;
    int first = size;
    MPI_Allreduce(&disagrees, &first, 1, MPI_INT, MPI_MIN, comm);
    if (first < size) {
        plan.error = WriteError::blocksDisagree;
        std::string text;
        if (rank == first) {
            ParallelPlan theirs, ours;
            readDescription(told, theirs);
            readDescription(own, ours);
            text = disagreement(plan.reference, theirs, rank, ours);
        }
        plan.message = sayAll(comm, first, text);
        return plan;
    }
    readDescription(told, plan);
    return plan;
}

// Collective over comm, for blocks that tile one box: the pieces' plan of
// rectilinear and structured blocks (their tiling, arrays, and the
// coordinates or points of the nodes they share), this rank's own reason
// given first.
template <typename Data>
ParallelPlan planTiled(MPI_Comm comm, const Data& block, const WriteOptions& options,
                       std::error_code encodings) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    std::string said;
    const std::error_code mine = ownRefusal(rank, block, options, encodings, said);
    StructuredPlan plan;
    planStructuredBlocks(comm, block, options, plan, nullptr, mine, said);
    return std::move(plan.blocks);
}

// The types of the grid's own arrays (geometry, then topology; -1 where
// the kind has fewer) and their tuples, with this rank's block's extent:
// what rank 0 declares of its piece in the head.
constexpr int gridArrays = 6;
struct PieceRecord {
    long long offset[3];
    long long counts[3];
    long long type[gridArrays];
    long long tuples[gridArrays];
};

PieceRecord recordOf(const ImageLayout& l) {
    PieceRecord r{};
    for (int d = 0; d < 3; ++d) {
        r.offset[d] = l.grid.offset[d];
        r.counts[d] = l.grid.counts[d];
    }
    for (int i = 0; i < gridArrays; ++i) r.type[i] = -1;
    int i = 0;
    for (const ArrayList& list : {l.geometry, l.topology})
        for (const ArrayRef& a : list) {
            r.type[i] = static_cast<long long>(a.type);
            r.tuples[i] = static_cast<long long>(a.tuples);
            ++i;
        }
    return r;
}

// The ranks with data must agree on the types of the grid's geometry (the
// points' or the coordinates', named `geometry`), which the pieces' index
// declares once; the first rank that does not is named with the lowest one
// ("ranks 0 and 2 disagree on the points' type: Float32 and Float64").
// `records` every rank's, so that every rank finds the same.
std::error_code agreeOnGeometry(const std::vector<PieceRecord>& records, const ParallelPlan& plan,
                                const std::vector<std::string>& geometry, std::string& said) {
    const PieceRecord& first = records[std::size_t(plan.reference)];
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (!hasNodes(plan.blocks[r])) continue;
        for (std::size_t i = 0; i < geometry.size(); ++i)
            if (records[r].type[i] != first.type[i]) {
                said = "ranks " + std::to_string(plan.reference) + " and " + std::to_string(r) +
                       " disagree on " + gridArrayCalled(geometry[i]) + "' type: " +
                       typeName(DataType(first.type[i])) + " and " +
                       typeName(DataType(records[r].type[i]));
                return WriteError::blocksDisagree;
            }
    }
    return {};
}

template <typename Data>
ParallelPlan planShared(MPI_Comm comm, const Data& block, const WriteOptions& options) {
    const std::error_code encodings = sharedEncodingRefusal(comm, options);
    if constexpr (std::is_same_v<Data, RectilinearData> || std::is_same_v<Data, StructuredData>)
        return planTiled(comm, block, options, encodings);
    else
        return planIndependent(comm, block, options, encodings);
}

// The planned blocks (plan.error empty) as one file of the block's kind.
// Returns the same on every rank; `said` the sentence of a refusal found
// here (the grid's geometry), the same on every rank.
template <typename Data>
std::error_code writeKindFile(MPI_Comm comm, const fs::path& file, const Data& block,
                              const WriteOptions& options, MPI_Info hints,
                              const ParallelPlan& plan, std::string& said) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    // 1. Every rank's piece as the head declares it, on every rank, and the
    // names of the kind's geometry arrays.
    PieceRecord mine{};
    std::vector<std::string> geometry;
    const std::error_code recorded = withDataLayout(block, [&](const ImageLayout& l) {
        mine = recordOf(l);
        for (const ArrayRef& a : l.geometry) geometry.emplace_back(a.name);
        return std::error_code();
    });
    if (const std::error_code e = agree(comm, recorded)) return e;
    std::vector<PieceRecord> records(static_cast<std::size_t>(size));
    constexpr int fields = int(sizeof(PieceRecord) / sizeof(long long));
    MPI_Allgather(&mine, fields, MPI_LONG_LONG, records.data(), fields, MPI_LONG_LONG, comm);

    // 2. The refusal found here, alike on every rank before anything is
    // made: geometry of other types.
    if (const std::error_code refused = agreeOnGeometry(records, plan, geometry, said))
        return refused;

    // 3. The file, made from this rank's layout. A rank whose layout cannot
    // be made takes part in the first agreement alone.
    bool entered = false;
    const std::error_code e = withDataLayout(block, [&](const ImageLayout& own) {
        entered = true;
        const SharedPart part{own, hasNodes(plan.blocks[std::size_t(rank)]),
                              rank == plan.reference,
                              plan.point.size() + plan.cell.size() + own.geometry.count +
                                  own.topology.count,
                              plan.field.size()};
        const std::size_t count = part.arrays + part.fields;
        const auto head = [&](const std::vector<std::uint64_t>& bytes) {
            const std::vector<ArrayRef> point = declaredRefs(plan.point),
                                        cell = declaredRefs(plan.cell),
                                        field = declaredRefs(plan.field);
            ImageLayout whole{plan.whole, listOf(point), listOf(cell), listOf(field)};
            whole.kind = own.kind;
            // Each piece's grid arrays: the kind's names and components,
            // each rank's types and tuples.
            std::vector<std::array<ArrayRef, gridArrays>> arrays(static_cast<std::size_t>(size));
            std::vector<ImageLayout> layouts(std::size_t(size), whole);
            std::vector<DeclaredPiece> pieces;
            for (int r = 0; r < size; ++r) {
                if (!hasNodes(plan.blocks[std::size_t(r)])) continue;
                const PieceRecord& p = records[std::size_t(r)];
                std::array<ArrayRef, gridArrays>& a = arrays[std::size_t(r)];
                std::size_t i = 0;
                for (const ArrayList& list : {own.geometry, own.topology})
                    for (const ArrayRef& kindOf : list) {
                        a[i] = ArrayRef{kindOf.name, DataType(p.type[i]), nullptr,
                                        std::uint64_t(p.tuples[i]), kindOf.components};
                        ++i;
                    }
                ImageLayout& l = layouts[std::size_t(r)];
                for (int d = 0; d < 3; ++d) {
                    l.grid.offset[d] = int(p.offset[d]);
                    l.grid.counts[d] = int(p.counts[d]);
                }
                l.geometry = ArrayList{a.data(), own.geometry.count};
                l.topology = ArrayList{a.data() + own.geometry.count, own.topology.count};
                pieces.push_back(DeclaredPiece{
                    l.grid.offset, l.grid.counts,
                    bytes.empty() ? nullptr : bytes.data() + std::size_t(r) * count, &l});
            }
            const std::uint64_t* fieldBytes =
                bytes.empty() ? nullptr
                              : bytes.data() + std::size_t(plan.reference) * count + part.arrays;
            return piecesHead(whole, options.encoding, fieldBytes, pieces);
        };
        return writeSharedParts(comm, file, part, options, hints, head);
    });
    if (!entered) return agree(comm, e);
    return e;
}

template <typename Data>
std::error_code writeShared(MPI_Comm comm, const fs::path& file, const Data& block,
                            const WriteOptions& options, MPI_Info hints, std::string* why) {
    try {
        if (why) why->clear();
        const ParallelPlan plan = planShared(comm, block, options);
        if (plan.error) {
            if (why) *why = plan.message;
            return plan.error;
        }
        std::string said;
        const std::error_code e = writeKindFile(comm, file, block, options, hints, plan, said);
        if (e) {
            // A refusal found while writing is said already, alike on every
            // rank; a failure of the file is rank 0's to say.
            if (said.empty()) said = sharedFailure(comm, file, e);
            if (why) *why = std::move(said);
        }
        return e;
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

}  // namespace

std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const ImageData& block, const WriteOptions& options,
                                MPI_Info hints) {
    return writeSharedImageFile(comm, file, block, options, hints);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const RectilinearData& block, const WriteOptions& options,
                                MPI_Info hints) {
    return writeShared(comm, file, block, options, hints, nullptr);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const StructuredData& block, const WriteOptions& options,
                                MPI_Info hints) {
    return writeShared(comm, file, block, options, hints, nullptr);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const UnstructuredData& block, const WriteOptions& options,
                                MPI_Info hints) {
    return writeShared(comm, file, block, options, hints, nullptr);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const PointCloudData& block, const WriteOptions& options,
                                MPI_Info hints) {
    return writeShared(comm, file, block, options, hints, nullptr);
}

std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const ImageData& block, const WriteOptions& options,
                                MPI_Info hints, std::string* why) {
    return writeSharedImageFile(comm, file, block, options, hints, why);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const RectilinearData& block, const WriteOptions& options,
                                MPI_Info hints, std::string* why) {
    return writeShared(comm, file, block, options, hints, why);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const StructuredData& block, const WriteOptions& options,
                                MPI_Info hints, std::string* why) {
    return writeShared(comm, file, block, options, hints, why);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const UnstructuredData& block, const WriteOptions& options,
                                MPI_Info hints, std::string* why) {
    return writeShared(comm, file, block, options, hints, why);
}
std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const PointCloudData& block, const WriteOptions& options,
                                MPI_Info hints, std::string* why) {
    return writeShared(comm, file, block, options, hints, why);
}

}  // namespace domain
