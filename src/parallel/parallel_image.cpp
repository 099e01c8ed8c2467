#include "parallel/parallel_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include "format/image_data_detail.h"
#include "format/layout.h"
#include "format/pvti_index_detail.h"
#include "text/saturating.h"

namespace domain {

using namespace detail;

namespace detail {

namespace {

bool hasNodes(const std::array<int, 6>& b) { return b[3] > 0 && b[4] > 0 && b[5] > 0; }

template <typename T>
void append(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// What every rank must agree on, as bytes: the origin and spacing bit for
// bit, then for each centring the arrays' count and each array's type,
// components and name, and last the field data's the same with each array's
// tuple count.
std::string describe(const ImageData& data) {
    std::string s;
    for (int d = 0; d < 3; ++d) append(s, data.grid.origin[d]);
    for (int d = 0; d < 3; ++d) append(s, data.grid.spacing[d]);
    for (const std::vector<DataArray>* list : {&data.pointData, &data.cellData}) {
        append(s, std::uint64_t(list->size()));
        for (const DataArray& a : *list) {
            append(s, std::int32_t(a.type()));
            append(s, std::int32_t(a.components()));
            append(s, std::uint64_t(a.name().size()));
            s += a.name();
        }
    }
    append(s, std::uint64_t(data.fieldData.size()));
    for (const DataArray& a : data.fieldData) {
        append(s, std::int32_t(a.type()));
        append(s, std::int32_t(a.components()));
        append(s, std::uint64_t(a.tuples()));
        append(s, std::uint64_t(a.name().size()));
        s += a.name();
    }
    return s;
}

template <typename T>
T take(const std::string& s, std::size_t& at) {
    T v{};
    if (at + sizeof v <= s.size()) std::memcpy(&v, s.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

// describe's bytes read back into the plan.
void readDescription(const std::string& s, ParallelPlan& plan) {
    std::size_t at = 0;
    for (int d = 0; d < 3; ++d) plan.whole.origin[d] = take<double>(s, at);
    for (int d = 0; d < 3; ++d) plan.whole.spacing[d] = take<double>(s, at);
    for (std::vector<DeclaredArray>* list : {&plan.point, &plan.cell}) {
        const std::uint64_t count = take<std::uint64_t>(s, at);
        for (std::uint64_t i = 0; i < count && at < s.size(); ++i) {
            DeclaredArray a;
            a.type = DataType(take<std::int32_t>(s, at));
            a.components = take<std::int32_t>(s, at);
            const std::uint64_t length = take<std::uint64_t>(s, at);
            a.name = s.substr(std::min(at, s.size()), std::size_t(length));
            at += std::size_t(length);
            list->push_back(std::move(a));
        }
    }
    const std::uint64_t fields = take<std::uint64_t>(s, at);
    for (std::uint64_t i = 0; i < fields && at < s.size(); ++i) {
        DeclaredArray a;
        a.type = DataType(take<std::int32_t>(s, at));
        a.components = take<std::int32_t>(s, at);
        a.tuples = take<std::uint64_t>(s, at);
        const std::uint64_t length = take<std::uint64_t>(s, at);
        a.name = s.substr(std::min(at, s.size()), std::size_t(length));
        at += std::size_t(length);
        plan.field.push_back(std::move(a));
    }
}

// Whether the blocks with nodes tile the box that bounds them, cell for
// cell: along an axis of more nodes than one, each block spans cells from
// its first node to its last; along an axis of one, the box's one cell.
// Sets the whole grid's offset and counts to the box.
bool tiles(const std::vector<std::array<int, 6>>& blocks, ImageGrid& whole) {
    std::int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    std::int64_t hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (const auto& b : blocks) {
        if (!hasNodes(b)) continue;
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min<std::int64_t>(lo[d], b[d]);
            hi[d] = std::max<std::int64_t>(hi[d], std::int64_t(b[d]) + b[3 + d] - 1);
        }
    }
    if (lo[0] > hi[0]) return false;
    // Each block's cells, [from, to) along each axis.
    struct Box {
        std::int64_t from[3];
        std::int64_t to[3];
    };
    std::vector<Box> boxes;
    std::uint64_t total = 1;
    for (int d = 0; d < 3; ++d) {
        const std::int64_t nodes = hi[d] - lo[d] + 1;
        total = saturatingCount(total, std::uint64_t(nodes > 1 ? nodes - 1 : 1));
    }
    std::uint64_t covered = 0;
    for (const auto& b : blocks) {
        if (!hasNodes(b)) continue;
        Box box{};
        std::uint64_t cells = 1;
        for (int d = 0; d < 3; ++d) {
            if (hi[d] == lo[d]) {
                box.from[d] = 0;
                box.to[d] = 1;
            } else {
                if (b[3 + d] < 2) return false;
                box.from[d] = b[d] - lo[d];
                box.to[d] = box.from[d] + b[3 + d] - 1;
            }
            cells = saturatingCount(cells, std::uint64_t(box.to[d] - box.from[d]));
        }
        covered = cells == UINT64_MAX || covered > UINT64_MAX - cells ? UINT64_MAX : covered + cells;
        boxes.push_back(box);
    }
    if (total == UINT64_MAX || covered != total) return false;
    // As many cells as the box, so no overlap means no gap.
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return a.from[0] < b.from[0]; });
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].from[0] < boxes[i].to[0]; ++j)
            if (boxes[j].from[1] < boxes[i].to[1] && boxes[i].from[1] < boxes[j].to[1] &&
                boxes[j].from[2] < boxes[i].to[2] && boxes[i].from[2] < boxes[j].to[2])
                return false;
    for (int d = 0; d < 3; ++d) {
        whole.offset[d] = int(lo[d]);
        whole.counts[d] = int(hi[d] - lo[d] + 1);
    }
    return true;
}

// planParallelWrite's work; an allocation that fails here ends the job.
ParallelPlan planWrite(MPI_Comm comm, const ImageData& block, const WriteOptions& options,
                       std::error_code mine) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    ParallelPlan plan;
    std::string own;
    if (!mine && options.threads < 0) mine = WriteError::threads;
    if (!mine) mine = checkOptions(options);
    if (!mine) mine = checkImageData(block, options.encoding);
    if (!mine) {
        try {
            own = describe(block);
        } catch (const std::bad_alloc&) {
            mine = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    // The one collective that gives every rank every block and every refusal.
    const SentError sent = toSent(mine);
    const ImageGrid& g = block.grid;
    int record[8] = {g.offset[0], g.offset[1], g.offset[2], g.counts[0],
                     g.counts[1], g.counts[2], sent.value, sent.category};
    std::vector<int> all(8 * std::size_t(size));
    MPI_Allgather(record, 8, MPI_INT, all.data(), 8, MPI_INT, comm);
    plan.blocks.resize(std::size_t(size));
    int reference = -1;
    for (int r = 0; r < size; ++r) {
        const int* at = &all[8 * std::size_t(r)];
        std::copy(at, at + 6, plan.blocks[std::size_t(r)].begin());
        const std::error_code e = fromSent({at[6], at[7]});
        if (e && !plan.error) plan.error = e;
        if (reference < 0 && hasNodes(plan.blocks[std::size_t(r)])) reference = r;
    }
    if (plan.error) return plan;
    if (reference < 0 || !tiles(plan.blocks, plan.whole)) {
        plan.error = WriteError::blocksDoNotTile;
        return plan;
    }
    // The lowest rank with nodes tells the others its grid and arrays; each
    // rank with nodes compares its own.
    unsigned long long length = own.size();
    MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, reference, comm);
    if (length > INT_MAX) {
        plan.error = WriteError::tooLarge;
        return plan;
    }
    std::string told = rank == reference ? own : std::string(std::size_t(length), '\0');
    MPI_Bcast(&told[0], int(length), MPI_BYTE, reference, comm);
    int agrees = !hasNodes(plan.blocks[std::size_t(rank)]) || own == told ? 1 : 0;
    int all_agree = 0;
    MPI_Allreduce(&agrees, &all_agree, 1, MPI_INT, MPI_MIN, comm);
    if (!all_agree) {
        plan.error = WriteError::blocksDisagree;
        return plan;
    }
    const ImageGrid box = plan.whole;
    readDescription(told, plan);
    plan.reference = reference;
    plan.whole.offset = box.offset;
    plan.whole.counts = box.counts;
    return plan;
}

}  // namespace

ParallelPlan planParallelWrite(MPI_Comm comm, const ImageData& block, const WriteOptions& options,
                               std::error_code mine) {
    try {
        return planWrite(comm, block, options, mine);
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

CommitOutcome commitParallelWrite(MPI_Comm comm, const std::filesystem::path& pvti,
                                  const ImageData& block, const WriteOptions& options,
                                  const ParallelPlan& plan, bool sweep) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const std::function<void(std::ostream&)> piece = [&](std::ostream& out) {
        const std::error_code e = writeImageData(out, block, options);
        if (e == std::errc::not_enough_memory) throw std::bad_alloc();
        if (e) out.setstate(std::ios::badbit);
    };
    const auto index = [&](std::ostream& out, const std::vector<std::string>& sources) {
        const auto refs = [](const std::vector<DeclaredArray>& list) {
            std::vector<ArrayRef> r;
            for (const DeclaredArray& a : list)
                r.push_back(ArrayRef{a.name, a.type, nullptr, 0, a.components});
            return r;
        };
        const std::vector<ArrayRef> point = refs(plan.point), cell = refs(plan.cell);
        // Rank 0's field data, values and all, as VTK's readers take the
        // data set's field data (and its time) from the index.
        std::vector<ArrayRef> field;
        for (const DataArray& a : block.fieldData) field.push_back(refOf(a));
        const ImageLayout whole{plan.whole, ArrayList{point.data(), point.size()},
                                ArrayList{cell.data(), cell.size()},
                                ArrayList{field.data(), field.size()}};
        std::vector<IndexPiece> pieces;
        for (std::size_t r = 0; r < sources.size(); ++r) {
            if (sources[r].empty()) continue;
            const std::array<int, 6>& b = plan.blocks[r];
            pieces.push_back({Vec3i(b[0], b[1], b[2]), Vec3i(b[3], b[4], b[5]), sources[r]});
        }
        TextBlock b(out);
        putPImageData(b, whole, pieces, false);
        b.flush();
    };
    const bool mine = hasNodes(plan.blocks[std::size_t(rank)]);
    return commitDataSet(comm, pvti, mine ? &piece : nullptr, index,
                         CommitOptions{options.durable, sweep});
}

CommitOutcome writeParallel(MPI_Comm comm, const std::filesystem::path& pvti,
                            const ImageData& block, const WriteOptions& options) {
    const ParallelPlan plan = planParallelWrite(comm, block, options);
    if (plan.error) return CommitOutcome{plan.error, {}};
    return commitParallelWrite(comm, pvti, block, options, plan);
}

}  // namespace detail

std::error_code writeParallelImageFile(MPI_Comm comm, const std::filesystem::path& pvti,
                                       const ImageData& block, const WriteOptions& options) {
    return detail::writeParallel(comm, pvti, block, options).error;
}

int removeParallelRunsOlderThan(const std::filesystem::path& folder, long long seconds) {
    return detail::removeRunsOlderThan(folder, seconds);
}

}  // namespace domain
