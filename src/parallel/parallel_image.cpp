/*
 * Brings all ranks of a communicator to one verdict on whether their image blocks can be written
 * as one grid, and then writes them. Planning gathers the blocks and local errors, checks that the
 * blocks tile a box and compares byte descriptions of the grid and arrays; the resulting plan
 * drives either a commit of pieces with an index or a write into one shared file. Ranks must make
 * the same MPI calls in the same order, so early returns hang on values that all ranks hold, and a
 * rank with a private failure carries it into the next collective rather than leaving.
 */
#include "parallel/parallel_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include "format/check_layout.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
#include "format/pvti_index_detail.h"
#include "parallel/shared_image.h"
#include "text/saturating.h"

namespace domain {

using namespace detail;

namespace detail {

// One zero count is enough to make a block empty: {0, 0, 0, 5, 5, 0} holds no nodes although two
// of its axes have a length.
bool hasNodes(const std::array<int, 6>& b) { return b[3] > 0 && b[4] > 0 && b[5] > 0; }

// The value pointer stays null because a declaration carries no data. Tuples are passed through as
// they stand, which is 0 for point and cell arrays read by readDescription.
std::vector<ArrayRef> declaredRefs(const std::vector<DeclaredArray>& list) {
    std::vector<ArrayRef> refs;
    for (const DeclaredArray& a : list)
        refs.push_back(ArrayRef{a.name, a.type, nullptr, a.tuples, a.components});
    return refs;
}

namespace {

// Writes the value's own memory bytes, so it must be read back by take with the same type. Callers
// cast to fixed widths to keep the layout plain.
template <typename T>
void append(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A read past the end gives a zero value but still moves `at` on, so the loops that test `at <
// s.size()` come to a stop on short input.
template <typename T>
T take(const std::string& s, std::size_t& at) {
    T v{};
    if (at + sizeof v <= s.size()) std::memcpy(&v, s.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

}  // namespace

// The field order and widths here must match readDescription exactly. Names carry their length in
// front, so that "ab", "c" and "a", "bc" cannot give the same bytes. An array named "p" takes 4 +
// 4 + 8 + 1 = 17 bytes. Point and cell tuple counts are left out, because they follow each block's
// size and would make differing blocks disagree.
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
    // Field data has no grid to fix its length, so its tuple count is part of the agreement. Its
    // values are not: ranks whose field values differ still agree.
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

// Adds to the plan's lists without clearing them, so they must be empty on entry. Of the whole
// grid it sets the origin and spacing and leaves offset and counts alone.
void readDescription(const std::string& s, ParallelPlan& plan) {
    std::size_t at = 0;
    for (int d = 0; d < 3; ++d) plan.whole.origin[d] = take<double>(s, at);
    for (int d = 0; d < 3; ++d) plan.whole.spacing[d] = take<double>(s, at);
    for (std::vector<DeclaredArray>* list : {&plan.point, &plan.cell}) {
        const std::uint64_t count = take<std::uint64_t>(s, at);
        // The second condition bounds the loop by the bytes at hand, so a count larger than the
        // text can hold does not run on.
        for (std::uint64_t i = 0; i < count && at < s.size(); ++i) {
            DeclaredArray a;
            a.type = DataType(take<std::int32_t>(s, at));
            a.components = take<std::int32_t>(s, at);
            const std::uint64_t length = take<std::uint64_t>(s, at);
            // substr throws when its start lies past the end, hence the clamp; a length that
            // reaches too far is cut by substr itself.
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

namespace {

// Nodes from..to along each axis: "(4..7, 0..9, 2..3)".
std::string nodeRanges(const std::int64_t from[3], const std::int64_t to[3]) {
    std::string s = "(";
    for (int d = 0; d < 3; ++d)
        s += (d ? ", " : "") + std::to_string(from[d]) + ".." + std::to_string(to[d]);
    return s + ")";
}

// A rank's block as the nodes it spans.
std::string blockRanges(const std::array<int, 6>& b) {
    std::int64_t from[3], to[3];
    for (int d = 0; d < 3; ++d) {
        from[d] = b[d];
        // The last node is inclusive: offset 4 with count 4 gives 4..7. Widening before the sum
        // keeps a large offset and count from overflowing int.
        to[d] = std::int64_t(b[d]) + b[3 + d] - 1;
    }
    return nodeRanges(from, to);
}

const char* const axisNames[3] = {"x", "y", "z"};

// Whether the blocks with nodes tile the box that bounds them, cell for
// cell: along an axis of more nodes than one, each block spans cells from
// its first node to its last; along an axis of one, the box's one cell.
// Sets the whole grid's offset and counts to the box; where they do not,
// puts the sentence that says how into `why`.
bool tiles(const std::vector<std::array<int, 6>>& blocks, ImageGrid& whole, std::string& why) {
    // Starting from the extremes lets the first block with nodes set both ends. If there is none,
    // lo stays above hi.
    std::int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    std::int64_t hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (const auto& b : blocks) {
        if (!hasNodes(b)) continue;
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min<std::int64_t>(lo[d], b[d]);
            hi[d] = std::max<std::int64_t>(hi[d], std::int64_t(b[d]) + b[3 + d] - 1);
        }
    }
    // Looking at one axis is enough, as a block with nodes updates all three together.
    if (lo[0] > hi[0]) {
        why = "no rank's block has nodes";
        return false;
    }
    // Each block's cells, [from, to) along each axis, and its rank.
    struct Box {
        // Cells are counted from the box's first node, so `from` is 0 for a block at the low edge
        // whatever the grid's offset.
        std::int64_t from[3];
        std::int64_t to[3];
        int rank;
    };
    std::vector<Box> boxes;
    std::uint64_t total = 1;
    std::int64_t extent[3];
    for (int d = 0; d < 3; ++d) {
        const std::int64_t nodes = hi[d] - lo[d] + 1;
        // Ten nodes make nine cells. An axis with a single node counts as one cell rather than
        // none; otherwise a flat grid would have a total of 0 and its coverage could not be
        // checked.
        extent[d] = nodes > 1 ? nodes - 1 : 1;
        total = saturatingCount(total, std::uint64_t(extent[d]));
    }
    const auto box = [&] { return "the box " + nodeRanges(lo, hi); };
    std::uint64_t covered = 0;
    for (std::size_t r = 0; r < blocks.size(); ++r) {
        const auto& b = blocks[r];
        if (!hasNodes(b)) continue;
        Box c{};
        c.rank = int(r);
        std::uint64_t cells = 1;
        for (int d = 0; d < 3; ++d) {
            // On a flat axis all blocks share the one cell, so overlap and coverage are decided by
            // the other axes.
            if (hi[d] == lo[d]) {
                c.from[d] = 0;
                c.to[d] = 1;
            } else {
                // One node spans no cell where the box has several, so such a block could neither
                // cover anything nor be seen to overlap; it is refused by name instead.
                if (b[3 + d] < 2) {
                    why = "rank " + std::to_string(r) + "'s block " + blockRanges(b) +
                          " has one node along " + axisNames[d] + ", where " + box() + " has " +
                          std::to_string(hi[d] - lo[d] + 1);
                    return false;
                }
                // Neighbours must share their boundary nodes. With a box of nodes 0..9, blocks at
                // offset 0 with 5 nodes and offset 4 with 6 nodes give cells [0, 4) and [4, 9),
                // which is all nine. Starting the second at node 5 would leave cell [4, 5) to
                // nobody.
                c.from[d] = b[d] - lo[d];
                c.to[d] = c.from[d] + b[3 + d] - 1;
            }
            cells = saturatingCount(cells, std::uint64_t(c.to[d] - c.from[d]));
        }
        // The room left is tested before adding, so the sum stops at UINT64_MAX instead of
        // wrapping round to a small number that might match the total.
        covered = cells == UINT64_MAX || covered > UINT64_MAX - cells ? UINT64_MAX : covered + cells;
        boxes.push_back(c);
    }
    // As many cells as the box and no overlap: no gap.
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
        return a.from[0] < b.from[0] || (a.from[0] == b.from[0] && a.rank < b.rank);
    });
    // Box j starts no earlier than box i, so they meet along x exactly when j starts before i
    // ends; the first j that starts later ends the inner loop, since those after it start no
    // sooner. The y and z ranges are then compared directly.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].from[0] < boxes[i].to[0]; ++j)
            if (boxes[j].from[1] < boxes[i].to[1] && boxes[i].from[1] < boxes[j].to[1] &&
                boxes[j].from[2] < boxes[i].to[2] && boxes[i].from[2] < boxes[j].to[2]) {
                // The sort is by position, so the pair is put back in rank order for the sentence.
                const Box& a = boxes[i].rank < boxes[j].rank ? boxes[i] : boxes[j];
                const Box& b = boxes[i].rank < boxes[j].rank ? boxes[j] : boxes[i];
                std::int64_t from[3], to[3];
                for (int d = 0; d < 3; ++d) {
                    from[d] = lo[d] + std::max(a.from[d], b.from[d]);
                    // The exclusive end of a cell range is also the number of its last node, so no
                    // 1 is taken off: cells [0, 5) and [4, 9) share cell [4, 5), reported as nodes
                    // 4..5.
                    to[d] = hi[d] == lo[d] ? lo[d] : lo[d] + std::min(a.to[d], b.to[d]);
                }
                why = "blocks of ranks " + std::to_string(a.rank) + " and " +
                      std::to_string(b.rank) + " overlap in nodes " + nodeRanges(from, to);
                return false;
            }
    // No two blocks overlap by now, so a sum below the total means a missing cell. A total that
    // reached UINT64_MAX cannot be told from a larger one, so it is not accepted as covered.
    if (total == UINT64_MAX || covered != total) {
        // The first cell no block holds has, along each axis, the box's
        // first cell or a block's end just before it: only those are looked
        // at, as long as they are few.
        std::vector<std::int64_t> at[3];
        // Bounds the work of the search: candidate cells times the boxes tried for each. For 256
        // blocks arranged 8 by 8 by 4 that is 256 * 8 * 8 * 4 = 65536. Past 2^24 the sentence goes
        // without naming a cell.
        std::uint64_t tries = boxes.size();
        for (int d = 0; d < 3; ++d) {
            at[d].push_back(0);
            // An end at the box's own edge is left out, since no cell begins there.
            for (const Box& c : boxes)
                if (c.to[d] < extent[d]) at[d].push_back(c.to[d]);
            // unique drops neighbouring duplicates only, so the sort has to come first; it also
            // makes the search run in ascending order.
            std::sort(at[d].begin(), at[d].end());
            at[d].erase(std::unique(at[d].begin(), at[d].end()), at[d].end());
            tries = saturatingCount(tries, at[d].size());
        }
        why = "the blocks leave a gap in " + box();
        if (tries > (std::uint64_t(1) << 24)) return false;
        // With x innermost, the cell reported is the lowest in z, then y, then x.
        for (const std::int64_t z : at[2])
            for (const std::int64_t y : at[1])
                for (const std::int64_t x : at[0]) {
                    const std::int64_t cell[3] = {x, y, z};
                    bool held = false;
                    for (const Box& c : boxes) {
                        held = true;
                        for (int d = 0; d < 3; ++d)
                            held = held && c.from[d] <= cell[d] && cell[d] < c.to[d];
                        if (held) break;
                    }
                    if (held) continue;
                    std::int64_t from[3], to[3];
                    for (int d = 0; d < 3; ++d) {
                        from[d] = lo[d] + cell[d];
                        // A cell lies between two nodes, `from` and the next one; on a flat axis
                        // it is the single node.
                        to[d] = hi[d] == lo[d] ? lo[d] : from[d] + 1;
                    }
                    why += ": no block holds the cell of nodes " + nodeRanges(from, to);
                    return false;
                }
        return false;
    }
    // The grid is filled in only on success, and its origin and spacing are left for the ranks'
    // descriptions to supply.
    for (int d = 0; d < 3; ++d) {
        whole.offset[d] = int(lo[d]);
        whole.counts[d] = int(hi[d] - lo[d] + 1);
    }
    return true;
}

// The list of arrays' names: "(`a`, `b`)".
std::string namesOf(const std::vector<DeclaredArray>& list) {
    std::string s = "(";
    for (std::size_t i = 0; i < list.size(); ++i) s += (i ? ", `" : "`") + list[i].name + "`";
    return s + ")";
}

}  // namespace

std::string oneFileRefusal() {
    return "the ranks ask for different encodings, which one file cannot hold";
}

std::string disagreement(int ra, const ParallelPlan& a, int rb, const ParallelPlan& b) {
    const std::string ranks = "ranks " + std::to_string(ra) + " and " + std::to_string(rb) +
                              " disagree on ";
    // Compares bits, as the description bytes are compared: 0.0 and -0.0 differ here, while a NaN
    // equals one with the same bits. A numeric comparison could miss the difference that led here.
    if (std::memcmp(&a.whole.origin, &b.whole.origin, sizeof a.whole.origin) != 0)
        return ranks + "the origin: " + triple(a.whole.origin) + " and " + triple(b.whole.origin);
    if (std::memcmp(&a.whole.spacing, &b.whole.spacing, sizeof a.whole.spacing) != 0)
        return ranks + "the spacing: " + triple(a.whole.spacing) + " and " +
               triple(b.whole.spacing);
    const char* const words[3] = {"point", "cell", "field"};
    const std::vector<DeclaredArray>* const as[3] = {&a.point, &a.cell, &a.field};
    const std::vector<DeclaredArray>* const bs[3] = {&b.point, &b.cell, &b.field};
    for (int c = 0; c < 3; ++c) {
        const std::vector<DeclaredArray>& x = *as[c];
        const std::vector<DeclaredArray>& y = *bs[c];
        // Sizes are compared first, which keeps the index within both lists. The order counts too:
        // the same arrays listed in another order are a disagreement. Once the names match, index
        // i means the same array on both sides below.
        bool sameNames = x.size() == y.size();
        for (std::size_t i = 0; sameNames && i < x.size(); ++i) sameNames = x[i].name == y[i].name;
        if (!sameNames)
            return ranks + "the " + words[c] + " arrays: " + namesOf(x) + " and " + namesOf(y);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::string array = std::string(words[c]) + " array `" + x[i].name + "`";
            if (x[i].type != y[i].type)
                return ranks + array + "'s type: " + typeName(x[i].type) + " and " +
                       typeName(y[i].type);
            if (x[i].components != y[i].components)
                return ranks + array + "'s components: " + std::to_string(x[i].components) +
                       " and " + std::to_string(y[i].components);
            // For plans filled by readDescription this concerns field arrays, as point and cell
            // tuples stay 0 on both sides.
            if (x[i].tuples != y[i].tuples)
                return ranks + array + "'s tuples: " + std::to_string(x[i].tuples) + " and " +
                       std::to_string(y[i].tuples);
        }
    }
    // Reached when none of the parts compared above differs, so the caller still gets a sentence.
    return ranks + "the grid or the arrays";
}

namespace {

// This rank's reason to refuse, said: its thread count's, its block's, or
// the one-file writer's.
std::string ownRefusal(const ImageData& block, const WriteOptions& options, std::error_code e) {
    std::string why;
    // Runs the checks again, now asking for their sentence. They come before the look at `e`, so a
    // fault in the options or the block is described in its own words, and the code below serves
    // errors that these checks do not find.
    if (checkOptions(options, &why) || checkImageData(block, options.encoding, &why, true))
        return why;
    if (e == WriteError::notInOneFile) return oneFileRefusal();
    if (e == std::errc::not_enough_memory) return "memory ran out";
    return e.message();
}

// planParallelWrite's work; an allocation that fails here ends the job.
ParallelPlan planWrite(MPI_Comm comm, const ImageData& block, const WriteOptions& options,
                       std::error_code mine, const std::string& mineSaid) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    ParallelPlan plan;
    std::string own;
    // The first reason found stands, and the caller's comes before the checks here. A refusal must
    // not return yet: the other ranks are going to wait in the gather below.
    if (!mine) mine = checkOptions(options);
    if (!mine) mine = checkImageData(block, options.encoding);
    if (!mine) {
        // Running out of memory here can still be told as an ordinary refusal, because the gather
        // that carries it has not started.
        try {
            own = describe(block);
        } catch (const std::bad_alloc&) {
            mine = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    // The one collective that gives every rank every block and every refusal.
    const SentError sent = toSent(mine);
    const ImageGrid& g = block.grid;
    // Six integers for the block and two for the error. An error code's category cannot be sent as
    // it is, so toSent turns the code into a pair of integers and fromSent turns it back.
    int record[8] = {g.offset[0], g.offset[1], g.offset[2], g.counts[0],
                     g.counts[1], g.counts[2], sent.value, sent.category};
    std::vector<int> all(8 * std::size_t(size));
    MPI_Allgather(record, 8, MPI_INT, all.data(), 8, MPI_INT, comm);
    plan.blocks.resize(std::size_t(size));
    int reference = -1;
    int refusing = -1;
    for (int r = 0; r < size; ++r) {
        // Rank r's record starts at 8 * r: for rank 2 the block is in 16..21 and the error in 22
        // and 23.
        const int* at = &all[8 * std::size_t(r)];
        std::copy(at, at + 6, plan.blocks[std::size_t(r)].begin());
        const std::error_code e = fromSent({at[6], at[7]});
        // Ranks are visited in ascending order, so keeping the first error picks the lowest
        // refusing rank, and all ranks pick the same one from the same gathered data.
        if (e && !plan.error) {
            plan.error = e;
            refusing = r;
        }
        // May stay -1 when no block has nodes, but tiles refuses that case before `reference` is
        // used as a broadcast root.
        if (reference < 0 && hasNodes(plan.blocks[std::size_t(r)])) reference = r;
    }
    if (plan.error) {
        // The lowest refusing rank says why, to every rank.
        std::string said;
        // Only the refusing rank can put its reason into words; the others hand sayAll an empty
        // string and receive the sentence.
        if (rank == refusing)
            said = mineSaid.empty()
                       ? "rank " + std::to_string(rank) + ": " + ownRefusal(block, options, mine)
                       : mineSaid;
        plan.message = sayAll(comm, refusing, said);
        return plan;
    }
    // Works on the gathered blocks alone, so each rank reaches the same result and the same
    // sentence with no further message.
    if (!tiles(plan.blocks, plan.whole, plan.message)) {
        plan.error = WriteError::blocksDoNotTile;
        return plan;
    }
    // Each block passed alone; the whole grid they tile may still hold more
    // nodes than the file and VTK count.
    if (const std::error_code e = checkGridSize(plan.whole.counts)) {
        plan.error = e;
        return plan;
    }
    // The lowest rank with nodes tells the others its grid and arrays; each
    // rank with nodes compares its own.
    unsigned long long length = own.size();
    // The length goes first, since receivers need it to size their buffer, and their own
    // description may be of another length.
    MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, reference, comm);
    // MPI takes the count as an int. All ranks hold the same length by now, so they all leave here
    // together.
    if (length > INT_MAX) {
        plan.error = WriteError::tooLarge;
        plan.message = "rank " + std::to_string(reference) + "'s grid and arrays take " +
                       std::to_string(length) + " bytes to describe, more than one message holds";
        return plan;
    }
    std::string told = rank == reference ? own : std::string(std::size_t(length), '\0');
    MPI_Bcast(&told[0], int(length), MPI_BYTE, reference, comm);
    // The lowest rank that disagrees, or size where none does.
    int disagrees = !hasNodes(plan.blocks[std::size_t(rank)]) || own == told ? size : rank;
    int first = size;
    // Ranks that agree, or have no nodes, offer `size`, and the others their own number. With four
    // ranks where 2 and 3 differ, the minimum of 4, 4, 2, 3 is 2; where none differs it is 4,
    // which is no rank.
    MPI_Allreduce(&disagrees, &first, 1, MPI_INT, MPI_MIN, comm);
    if (first < size) {
        plan.error = WriteError::blocksDisagree;
        std::string said;
        if (rank == first) {
            // Both descriptions are at hand on the disagreeing rank, so it parses them into
            // scratch plans and words the difference without another exchange.
            ParallelPlan theirs, ours;
            readDescription(told, theirs);
            readDescription(own, ours);
            said = disagreement(reference, theirs, rank, ours);
        }
        plan.message = sayAll(comm, first, said);
        return plan;
    }
    // The offset and counts found by tiling are kept aside and put back after the description is
    // read, since the reference rank's description knows nothing of the whole extent.
    const ImageGrid box = plan.whole;
    // Read from the broadcast bytes, not from the rank's own, so ranks without nodes end with the
    // same plan as the rest.
    readDescription(told, plan);
    plan.reference = reference;
    plan.whole.offset = box.offset;
    plan.whole.counts = box.counts;
    return plan;
}

}  // namespace

ParallelPlan planParallelWrite(MPI_Comm comm, const ImageData& block, const WriteOptions& options,
                               std::error_code mine, const std::string& mineSaid) {
    try {
        return planWrite(comm, block, options, mine, mineSaid);
    } catch (const std::bad_alloc&) {
        // The other ranks may already be waiting in a collective that this one will not reach, so
        // the failure cannot be returned as a local error.
        outOfMemory(comm);
    }
}

// What the other ranks pass as `said` is ignored. The length is sent before the text, and an empty
// sentence needs no second broadcast; all ranks know the length, so they skip it together.
std::string sayAll(MPI_Comm comm, int root, const std::string& said) {
    try {
        int rank = 0;
        MPI_Comm_rank(comm, &rank);
        // A sentence is short; one longer than int counts is cut.
        unsigned long long length = rank == root ? std::min<std::size_t>(said.size(), INT_MAX) : 0;
        MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, root, comm);
        std::string text = rank == root ? said.substr(0, std::size_t(length))
                                        : std::string(std::size_t(length), '\0');
        if (length > 0) MPI_Bcast(&text[0], int(length), MPI_CHAR, root, comm);
        return text;
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

std::string commitFailure(MPI_Comm comm, const std::filesystem::path& pvti,
                          const CommitOutcome& outcome) {
    // Returns without a collective, which holds only while outcome.error is the same on all ranks.
    if (outcome.error == WriteError::fileName)
        return "the index " + quoted(pvti) + " must end in .pvti";
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    std::string said;
    std::error_code ignored;
    // The overload taking an error code does not throw, and a folder that cannot be examined
    // counts as missing.
    if (rank == 0 && outcome.error == std::errc::no_such_file_or_directory &&
        pvti.has_parent_path() && !std::filesystem::is_directory(pvti.parent_path(), ignored)) {
        // A folder that does not exist, as rank 0 sees it.
        said = fileFailure(pvti, "writing the data set", outcome.error);
    } else if (rank == 0) {
        // The lines are joined into one sentence with the reason at its end, such as "rank 1 ...;
        // rank 3 ...: reason". The capital is lowered because the lines no longer stand alone.
        for (const std::string& line : outcome.failures) {
            if (!said.empty()) said += "; ";
            // Each line begins "Rank N ...", as the program prints it.
            said += line.compare(0, 5, "Rank ") == 0 ? "rank " + line.substr(5) : line;
        }
        if (said.empty()) said = fileFailure(pvti, "writing the data set", outcome.error);
        else said += ": " + outcome.error.message();
    }
    return sayAll(comm, 0, said);
}

std::string sharedFailure(MPI_Comm comm, const std::filesystem::path& file, std::error_code e) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    return sayAll(comm, 0, rank == 0 ? fileFailure(file, "writing it through MPI-IO", e) : "");
}

CommitOutcome commitParallelWrite(MPI_Comm comm, const std::filesystem::path& pvti,
                                  const ImageData& block, const WriteOptions& options,
                                  const ParallelPlan& plan, bool sweep) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    // The callback returns nothing, so a failed write is shown by the stream's bad state. Lack of
    // memory is thrown instead, which keeps it distinct from a failure of the output.
    const std::function<void(std::ostream&)> piece = [&](std::ostream& out) {
        const std::error_code e = writeImageData(out, block, options);
        if (e == std::errc::not_enough_memory) throw std::bad_alloc();
        if (e) out.setstate(std::ios::badbit);
    };
    const auto index = [&](std::ostream& out, const std::vector<std::string>& sources) {
        // These vectors are named locals because the layout below is given pointers into them;
        // they have to live until the index has been put out.
        const std::vector<ArrayRef> point = declaredRefs(plan.point),
                                    cell = declaredRefs(plan.cell);
        // Rank 0's field data, values and all, as VTK's readers take the
        // data set's field data (and its time) from the index.
        std::vector<ArrayRef> field;
        for (const DataArray& a : block.fieldData) field.push_back(refOf(a));
        const ImageLayout whole{plan.whole, ArrayList{point.data(), point.size()},
                                ArrayList{cell.data(), cell.size()},
                                ArrayList{field.data(), field.size()}};
        std::vector<IndexPiece> pieces;
        // The position in `sources` is the rank, which ties each piece's file name to its extent
        // in plan.blocks. An empty name marks a rank without a piece, so skipping must not shift
        // the index.
        for (std::size_t r = 0; r < sources.size(); ++r) {
            if (sources[r].empty()) continue;
            const std::array<int, 6>& b = plan.blocks[r];
            pieces.push_back({Vec3i(b[0], b[1], b[2]), Vec3i(b[3], b[4], b[5]), sources[r]});
        }
        TextBlock b(out);
        putPImageData(b, whole, pieces, false);
        b.flush();
    };
    // A rank without nodes passes no piece writer but still makes the call, since the commit is
    // collective.
    const bool mine = hasNodes(plan.blocks[std::size_t(rank)]);
    return commitDataSet(comm, pvti, mine ? &piece : nullptr, index,
                         CommitOptions{options.durable, sweep});
}

CommitOutcome writeParallel(MPI_Comm comm, const std::filesystem::path& pvti,
                            const ImageData& block, const WriteOptions& options, std::string* why) {
    if (why) why->clear();
    const ParallelPlan plan = planParallelWrite(comm, block, options);
    // The plan's error is the same on all ranks, so either all of them go on to the commit or none
    // does.
    if (plan.error) {
        if (why) *why = plan.message;
        return CommitOutcome{plan.error, {}};
    }
    CommitOutcome outcome = commitParallelWrite(comm, pvti, block, options, plan);
    // Said on every rank that failed, whether or not it asked, as the
    // sentence is one collective: a rank that asks alone must not wait.
    if (outcome.error) {
        std::string said = commitFailure(comm, pvti, outcome);
        if (why) *why = std::move(said);
    }
    return outcome;
}

}  // namespace detail

std::error_code writeParallelImageFile(MPI_Comm comm, const std::filesystem::path& pvti,
                                       const ImageData& block, const WriteOptions& options) {
    return detail::writeParallel(comm, pvti, block, options).error;
}

std::error_code writeParallelImageFile(MPI_Comm comm, const std::filesystem::path& pvti,
                                       const ImageData& block, const WriteOptions& options,
                                       std::string* why) {
    return detail::writeParallel(comm, pvti, block, options, why).error;
}

std::error_code writeSharedImageFile(MPI_Comm comm, const std::filesystem::path& file,
                                     const ImageData& block, const WriteOptions& options,
                                     MPI_Info hints, std::string* why) {
    if (why) why->clear();
    // The one-file writer's own reason is found first and handed in as this rank's refusal, so it
    // travels in the plan's gather and competes by rank with the block checks.
    const detail::ParallelPlan plan =
        detail::planParallelWrite(comm, block, options, detail::sharedRefusal(comm, block, options));
    if (plan.error) {
        if (why) *why = plan.message;
        return plan.error;
    }
    const std::error_code e =
        detail::writeSharedImage(comm, file, block, options, hints, plan);
    // The sentence is a collective, so it is made whether or not this rank passed `why`; a rank
    // that skipped it would leave the others waiting.
    if (e) {
        std::string said = detail::sharedFailure(comm, file, e);
        if (why) *why = std::move(said);
    }
    return e;
}

int removeParallelRunsOlderThan(const std::filesystem::path& folder, long long seconds) {
    return detail::removeRunsOlderThan(folder, seconds);
}

}  // namespace domain
