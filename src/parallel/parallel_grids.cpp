/*
 * Settles over MPI whether the ranks' rectilinear or structured blocks fit together as one grid,
 * before anything is written. The two planStructuredBlocks overloads share one path: this rank's
 * own checks, then the tiling and data arrays through planParallelWrite, then the types of the
 * grid's own arrays, then the coordinates or points themselves. Each stage records its outcome in
 * the StructuredPlan, and a later stage relies on the blocks and reference rank that
 * planParallelWrite left there. The stages are collective, so a rank with an error or without
 * nodes still takes part, and ranks leave early only on a result they all share.
 */
#include "parallel/parallel_grids.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>

#include "format/check_grids.h"
#include "format/check_layout.h"
#include "format/grids_detail.h"
#include "format/image_data_detail.h"

namespace domain::detail {

namespace {

std::uint64_t nodesIn(const NodeBlock& b) {
    // Each factor is widened before multiplying, since the product of three int counts can exceed
    // an int.
    return std::uint64_t(b[3]) * std::uint64_t(b[4]) * std::uint64_t(b[5]);
}

const char* const axisNames[3] = {"x", "y", "z"};

ArrayRef named(const DataArray& a, const char* name) {
    ArrayRef r = refOf(a);
    r.name = name;
    return r;
}

// Each kind's node counts and own arrays under VTK's names.
Vec3i countsOf(const RectilinearGrid& g) {
    // The counts are taken even when this rank's block has already been refused, so an axis too
    // long for an int is clamped to INT_MAX rather than wrapping to a negative count.
    const DataArray* axes[3] = {&g.x, &g.y, &g.z};
    Vec3i n;
    for (int d = 0; d < 3; ++d)
        n[d] = int(std::min<std::uint64_t>(axes[d]->tuples(), std::uint64_t(INT_MAX)));
    return n;
}
Vec3i countsOf(const StructuredGrid& g) { return g.counts; }

// The order x, y, z matters: agreeOnCoordinates indexes this list by axis, and agreeOnTypes
// compares arrays slot by slot across ranks.
std::vector<ArrayRef> geometryOf(const RectilinearGrid& g) {
    return {named(g.x, "x_coordinates"), named(g.y, "y_coordinates"),
            named(g.z, "z_coordinates")};
}
std::vector<ArrayRef> geometryOf(const StructuredGrid& g) { return {named(g.points, "Points")}; }


// "(4, 0, 1)".
std::string nodeText(std::int64_t i, std::int64_t j, std::int64_t k) {
    return "(" + std::to_string(i) + ", " + std::to_string(j) + ", " + std::to_string(k) + ")";
}

std::string ranksDisagree(int a, int b) {
    return "ranks " + std::to_string(a) + " and " + std::to_string(b) + " disagree on ";
}

// Every rank with nodes must give its grid's own arrays the reference's
// types: the first that does not is said, alike on every rank. Sets the
// plan's geometry to the reference's.
void agreeOnTypes(MPI_Comm comm, const std::vector<ArrayRef>& geometry, StructuredPlan& plan) {
    int size = 0;
    MPI_Comm_size(comm, &size);
    ParallelPlan& p = plan.blocks;
    // Three slots are sent whatever the kind of grid; a structured grid fills only the first, and
    // the two left at -1 are not compared, since the loops below stop at geometry.size().
    int mine[3] = {-1, -1, -1};
    for (std::size_t a = 0; a < geometry.size(); ++a) mine[a] = int(geometry[a].type);
    std::vector<int> all(3 * std::size_t(size));
    MPI_Allgather(mine, 3, MPI_INT, all.data(), 3, MPI_INT, comm);
    const int* const reference = &all[3 * std::size_t(p.reference)];
    // The types come from the reference rank and not from this one, so a rank without nodes
    // declares the same arrays as the others.
    for (std::size_t a = 0; a < geometry.size(); ++a)
        plan.geometry.push_back(DeclaredArray{std::string(geometry[a].name),
                                              DataType(reference[a]), geometry[a].components});
    // Every rank walks the same gathered table in the same order, so all stop at the same rank and
    // array and build the same sentence without another message. One such sentence begins "ranks 0
    // and 2 disagree on the x coordinates' type: ".
    for (int r = 0; r < size; ++r) {
        if (!hasNodes(p.blocks[std::size_t(r)])) continue;
        for (std::size_t a = 0; a < geometry.size(); ++a) {
            const int theirs = all[3 * std::size_t(r) + a];
            if (theirs == reference[a]) continue;
            p.error = WriteError::blocksDisagree;
            p.message = ranksDisagree(p.reference, r) + gridArrayCalled(geometry[a].name) + "' type: " +
                        typeName(DataType(reference[a])) + " and " + typeName(DataType(theirs));
            return;
        }
    }
}

// Along each axis, every block that holds a node index gives it the same
// coordinate: the lowest index where two differ is said, with the lowest
// rank that holds it and the lowest whose coordinate differs from that one.
void agreeOnCoordinates(MPI_Comm comm, const RectilinearGrid& grid, StructuredPlan& plan) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    ParallelPlan& p = plan.blocks;
    const NodeBlock& me = p.blocks[std::size_t(rank)];
    const bool holds = hasNodes(me);
    const std::vector<ArrayRef> axes = geometryOf(grid);
    // Each node's lowest coordinate and the negated highest, a stretch of
    // the axis at a time: one collective each.
    constexpr std::int64_t stretch = std::int64_t(1) << 15;
    // Infinity leaves an MPI_MIN unchanged, so it stands for "not held here". A node that no rank
    // held would come out as a difference, so this relies on the blocks having been found to tile
    // the whole extent.
    const double none = std::numeric_limits<double>::infinity();
    std::vector<double> lowest(2 * std::size_t(stretch));
    for (int d = 0; d < 3; ++d) {
        const std::int64_t count = p.whole.counts[d];
        // This block's nodes along the axis, from the whole grid's first.
        const std::int64_t from = std::int64_t(me[d]) - p.whole.offset[d];
        // With the whole grid starting at node 10 and this block holding 5 nodes from 14, the
        // range is 4 up to but not including 9, and whole-grid place 6 reads this block's
        // coordinate 2.
        const std::int64_t to = from + me[3 + d];
        for (std::int64_t at = 0; at < count; at += stretch) {
            // The last stretch may be shorter, and the negated half starts at n, not at `stretch`,
            // so that the 2 * n values reduced lie together. An axis of 40000 nodes goes as 32768
            // and then 7232.
            const std::int64_t n = std::min(stretch, count - at);
            std::fill(lowest.begin(), lowest.begin() + 2 * n, none);
            for (std::int64_t i = std::max(at, from); holds && i < std::min(at + n, to); ++i) {
                const double v = realAt(axes[std::size_t(d)], std::uint64_t(i - from));
                lowest[std::size_t(i - at)] = v;
                lowest[std::size_t(n + i - at)] = -v;
            }
            // One minimum gives both extremes, the second half holding minus the maximum. If two
            // ranks give 1.5 and 2.0, the results are 1.5 and -2.0, and 1.5 against 2.0 shows the
            // difference. The number of calls depends only on the shared count, so ranks without
            // nodes join in each one.
            MPI_Allreduce(MPI_IN_PLACE, lowest.data(), int(2 * n), MPI_DOUBLE, MPI_MIN, comm);
            // Computed from reduced values that are the same everywhere, so either every rank goes
            // on to the gather below or none does.
            std::int64_t differs = -1;
            for (std::int64_t i = 0; i < n && differs < 0; ++i)
                if (lowest[std::size_t(i)] != -lowest[std::size_t(n + i)]) differs = at + i;
            if (differs < 0) continue;
            // Which ranks hold that node, and what each gives it.
            const bool mine = holds && from <= differs && differs < to;
            // The first number says whether the rank holds the node, because a coordinate of 0
            // could not be told from no coordinate.
            const double said[2] = {mine ? 1.0 : 0.0,
                                    mine ? realAt(axes[std::size_t(d)], std::uint64_t(differs - from)) : 0.0};
            std::vector<double> all(2 * std::size_t(size));
            MPI_Allgather(said, 2, MPI_DOUBLE, all.data(), 2, MPI_DOUBLE, comm);
            int a = -1;
            int b = -1;
            // With coordinates 1, 1 and 2 on ranks 0, 1 and 2, a is 0 and b is 2. A second rank is
            // found because the lowest and highest values at this node differ.
            for (int r = 0; r < size && b < 0; ++r) {
                if (all[2 * std::size_t(r)] == 0) continue;
                if (a < 0) a = r;
                else if (all[2 * std::size_t(r) + 1] != all[2 * std::size_t(a) + 1]) b = r;
            }
            p.error = WriteError::blocksDisagree;
            p.message = ranksDisagree(a, b) + axisNames[d] + " at node " +
                        std::to_string(p.whole.offset[d] + differs) + ": " +
                        shortest(all[2 * std::size_t(a) + 1]) + " and " +
                        shortest(all[2 * std::size_t(b) + 1]);
            return;
        }
    }
}

// Every node that two blocks share has one point: each rank sends the lower
// ranks it shares nodes with its points on them (one collective), and each
// compares those of the higher ranks with its own. The lowest rank that
// finds a difference says the first: its lowest such rank, its first such
// node.
void agreeOnPoints(MPI_Comm comm, const StructuredGrid& grid, StructuredPlan& plan) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    ParallelPlan& p = plan.blocks;
    const NodeBlock& me = p.blocks[std::size_t(rank)];
    const bool holds = hasNodes(me);
    const ArrayRef points = geometryOf(grid)[0];
    const std::size_t ranks = std::size_t(size);
    std::vector<NodeBlock> shared(ranks);
    // Counts and displacements are in points, not doubles, and start at zero, so a rank without
    // nodes skips the loop and still joins the exchange with nothing to send or receive.
    std::vector<int> sendCounts(ranks), sendAt(ranks), receiveCounts(ranks), receiveAt(ranks);
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    for (int q = 0; holds && q < size; ++q) {
        const NodeBlock& theirs = p.blocks[std::size_t(q)];
        if (q == rank || !hasNodes(theirs) || !sharedNodes(me, theirs, shared[std::size_t(q)]))
            continue;
        const std::uint64_t n = nodesIn(shared[std::size_t(q)]);
        // Points travel from the higher rank of a pair to the lower, so each pair is compared
        // once, by its lower rank.
        std::uint64_t& total = q < rank ? sent : received;
        // Tested before the casts below, because MPI_Alltoallv takes int counts and displacements.
        // UINT64_MAX marks the overflow, and the half-filled tables left by the break are not
        // used, since every rank returns after the next reduction.
        if (total + n > std::uint64_t(INT_MAX)) {
            total = UINT64_MAX;
            break;
        }
        (q < rank ? sendAt : receiveAt)[std::size_t(q)] = int(total);
        (q < rank ? sendCounts : receiveCounts)[std::size_t(q)] = int(n);
        total += n;
    }
    // The lowest rank whose shared points one exchange cannot count.
    int tooMany = sent == UINT64_MAX || received == UINT64_MAX ? rank : size;
    int firstTooMany = size;
    // All ranks must agree before the exchange: one that returned alone would leave the others
    // waiting in MPI_Alltoallv. The value `size` means that no rank is over the limit.
    MPI_Allreduce(&tooMany, &firstTooMany, 1, MPI_INT, MPI_MIN, comm);
    if (firstTooMany < size) {
        p.error = WriteError::tooLarge;
        p.message = "rank " + std::to_string(firstTooMany) +
                    "'s block shares more nodes with the others than one exchange counts";
        return;
    }
    std::vector<double> out;
    out.reserve(3 * std::size_t(sent));
    // Ascending rank order matches the displacements laid down above. The receiver works out the
    // same shared block from the same two blocks, and both sides take its nodes x fastest, so no
    // node indices need to be sent.
    for (int q = 0; q < rank; ++q)
        if (sendCounts[std::size_t(q)] > 0) appendPointsOn(points, me, shared[std::size_t(q)], out);
    std::vector<double> in(3 * std::size_t(received));
    MPI_Datatype point;
    // Counting in triples puts the int limit on points: 1,000,000,000 shared points are
    // 3,000,000,000 doubles, too many for an int count of doubles.
    MPI_Type_contiguous(3, MPI_DOUBLE, &point);
    MPI_Type_commit(&point);
    MPI_Alltoallv(out.data(), sendCounts.data(), sendAt.data(), point, in.data(),
                  receiveCounts.data(), receiveAt.data(), point, comm);
    MPI_Type_free(&point);
    std::string said;
    for (int q = rank + 1; q < size && said.empty(); ++q) {
        if (receiveCounts[std::size_t(q)] == 0) continue;
        const NodeBlock& s = shared[std::size_t(q)];
        const double* const theirs = in.data() + 3 * std::size_t(receiveAt[std::size_t(q)]);
        const std::uint64_t n = firstOtherPoint(points, me, s, theirs);
        if (n == UINT64_MAX) continue;
        // Undoes the x-fastest numbering. In a shared block of 4 by 3 by 2 nodes, n = 17 gives i =
        // 1, j = 4 % 3 = 1 and k = 17 / 12 = 1, and back again 1 + 4 * (1 + 3 * 1) = 17.
        const std::uint64_t nx = std::uint64_t(s[3]), ny = std::uint64_t(s[4]);
        const std::int64_t i = std::int64_t(n % nx), j = std::int64_t((n / nx) % ny),
                           k = std::int64_t(n / (nx * ny));
        std::vector<double> own;
        // A block of one node reads this rank's own point through the same indexing as the
        // comparison.
        appendPointsOn(points, me, NodeBlock{s[0] + int(i), s[1] + int(j), s[2] + int(k), 1, 1, 1},
                       own);
        said = ranksDisagree(rank, q) + "the point at node " +
               nodeText(s[0] + i, s[1] + j, s[2] + k) + ": " +
               triple(Vec3d(own[0], own[1], own[2])) + " and " +
               triple(Vec3d(theirs[3 * n], theirs[3 * n + 1], theirs[3 * n + 2]));
    }
    // Unlike types and coordinates, a difference here is known only to the ranks that compared it,
    // so they first settle who speaks; `size` means nothing was found.
    int finds = said.empty() ? size : rank;
    int first = size;
    MPI_Allreduce(&finds, &first, 1, MPI_INT, MPI_MIN, comm);
    if (first == size) return;
    p.error = WriteError::blocksDisagree;
    p.message = sayAll(comm, first, said);
}

void agreeOnValues(MPI_Comm comm, const RectilinearGrid& grid, StructuredPlan& plan) {
    agreeOnCoordinates(comm, grid, plan);
}
void agreeOnValues(MPI_Comm comm, const StructuredGrid& grid, StructuredPlan& plan) {
    agreeOnPoints(comm, grid, plan);
}

template <typename Data>
std::error_code planBlocks(MPI_Comm comm, const Data& block, const WriteOptions& options,
                     StructuredPlan& plan, std::error_code mine, std::string said) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const std::string who = "rank " + std::to_string(rank) + ": ";
    // A caller's error keeps its own sentence as given; only one that came without a sentence gets
    // the rank prefix and the code's message.
    if (mine && said.empty()) said = who + mine.message();
    if (!mine) {
        std::string reason;
        // Skipped when the caller already has an error, so that the first reason is the one
        // reported. A failure here does not return: it is handed to planParallelWrite, where the
        // other ranks are waiting too.
        mine = checkOptions(options, &reason);
        if (!mine) mine = checkData(block, options.encoding, &reason, true);
        if (mine == std::errc::not_enough_memory && reason.empty()) reason = "memory ran out";
        if (mine) said = who + reason;
    }
    // The blocks' tiling and arrays are an image's of the same extent.
    const ImageData extent{ImageGrid{countsOf(block.grid), Vec3d(0, 0, 0), Vec3d(1, 1, 1),
                                     block.grid.offset},
                           block.pointData, block.cellData, block.fieldData};
    // Starts from an empty plan because agreeOnTypes appends to the geometry; a plan used twice
    // would otherwise list its arrays twice.
    plan = StructuredPlan{};
    plan.blocks = planParallelWrite(comm, extent, options, mine, said);
    if (plan.blocks.error) return plan.blocks.error;
    // The reference rank and blocks read from here on are filled in by planParallelWrite, so this
    // must follow it.
    agreeOnTypes(comm, geometryOf(block.grid), plan);
    if (plan.blocks.error) return plan.blocks.error;
    agreeOnValues(comm, block.grid, plan);
    return plan.blocks.error;
}

template <typename Data>
std::error_code planKind(MPI_Comm comm, const Data& block, const WriteOptions& options,
                         StructuredPlan& plan, std::string* why, std::error_code mine,
                         const std::string& mineSaid) {
    try {
        const std::error_code e = planBlocks(comm, block, options, plan, mine, mineSaid);
        if (why) *why = e ? plan.blocks.message : std::string();
        return e;
    } catch (const std::bad_alloc&) {
        // An exception leaving one rank in the middle of the collectives would strand the rest, so
        // the job ends here. The call does not return, which is why nothing follows it.
        outOfMemory(comm);
    }
}

}  // namespace

std::string gridArrayCalled(std::string_view name) {
    if (name == "Points") return "the points";
    // Takes the first letter as the axis, so "x_coordinates" becomes "the x coordinates"; a name
    // other than Points must begin with its axis letter.
    return "the " + std::string(name.substr(0, 1)) + " coordinates";
}

bool sharedNodes(const NodeBlock& a, const NodeBlock& b, NodeBlock& shared) {
    for (int d = 0; d < 3; ++d) {
        const std::int64_t from = std::max(a[d], b[d]);
        // Ends are exclusive and computed in 64 bits, as offset plus count can pass INT_MAX.
        // Blocks of 5 nodes starting at 0 and at 4 give from = 4 and to = 5, the one node on their
        // common face. On false, `shared` may be partly written and must not be read.
        const std::int64_t to = std::min(std::int64_t(a[d]) + a[3 + d], std::int64_t(b[d]) + b[3 + d]);
        if (from >= to) return false;
        shared[std::size_t(d)] = int(from);
        shared[std::size_t(3 + d)] = int(to - from);
    }
    return true;
}

namespace {

// Calls use(n, t) for each node of `nodes`, x fastest: n its place among
// them, t its tuple in `block`.
template <typename Use>
void forEachNode(const NodeBlock& block, const NodeBlock& nodes, Use use) {
    std::uint64_t n = 0;
    for (int k = 0; k < nodes[5]; ++k)
        for (int j = 0; j < nodes[4]; ++j)
            for (int i = 0; i < nodes[3]; ++i, ++n) {
                // `nodes` must lie within `block`, or the subtraction goes negative and wraps to a
                // huge index.
                const std::uint64_t li = std::uint64_t(nodes[0] - block[0] + i),
                                    lj = std::uint64_t(nodes[1] - block[1] + j),
                                    lk = std::uint64_t(nodes[2] - block[2] + k);
                // For a block of 5 by 3 by 2 nodes and its last x face, the second node (n = 1) is
                // local (4, 1, 0), so t = 4 + 5 * 1 = 9. A false from `use` ends the whole walk,
                // not just the row.
                if (!use(n, li + std::uint64_t(block[3]) * (lj + std::uint64_t(block[4]) * lk)))
                    return;
            }
}

}  // namespace

void appendPointsOn(const ArrayRef& points, const NodeBlock& block, const NodeBlock& nodes,
                    std::vector<double>& to) {
    forEachNode(block, nodes, [&](std::uint64_t, std::uint64_t t) {
        for (int c = 0; c < 3; ++c) to.push_back(realAt(points, t, c));
        return true;
    });
}

std::uint64_t firstOtherPoint(const ArrayRef& points, const NodeBlock& block,
                              const NodeBlock& nodes, const double* theirs) {
    std::uint64_t first = UINT64_MAX;
    forEachNode(block, nodes, [&](std::uint64_t n, std::uint64_t t) {
        for (int c = 0; c < 3; ++c)
            if (realAt(points, t, c) != theirs[3 * n + std::uint64_t(c)]) {
                first = n;
                return false;
            }
        return true;
    });
    return first;
}

std::error_code planStructuredBlocks(MPI_Comm comm, const RectilinearData& block,
                                     const WriteOptions& options, StructuredPlan& plan,
                                     std::string* why, std::error_code mine,
                                     const std::string& mineSaid) {
    // The kinds differ only in the overloads chosen by grid type: countsOf, geometryOf and
    // agreeOnValues. Another kind of grid would need its own three.
    return planKind(comm, block, options, plan, why, mine, mineSaid);
}

std::error_code planStructuredBlocks(MPI_Comm comm, const StructuredData& block,
                                     const WriteOptions& options, StructuredPlan& plan,
                                     std::string* why, std::error_code mine,
                                     const std::string& mineSaid) {
    return planKind(comm, block, options, plan, why, mine, mineSaid);
}

}  // namespace domain::detail
