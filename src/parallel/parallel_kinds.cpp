// The parallel writers by the block's kind: image blocks go to the image
// writers; unstructured grids and point clouds are written as independent
// pieces through the commit; the other kinds, and one file of any kind but
// images, are refused alike on every rank until they are written.

#include <domain/mpi_output.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include "format/grids_detail.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
#include "format/pvti_index_detail.h"
#include "parallel/parallel_commit.h"

namespace domain {

using namespace detail;

namespace {

// Every rank gives a block of the same kind (the type is the caller's), so
// every rank refuses alike without a word to the others.
std::error_code notParallel() { return WriteError::kindNotParallel; }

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
std::string describe(const Data& data) {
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

// describe's bytes read back: the points' type and the point and cell
// arrays' declarations (their names point into `s`).
DataType readDescription(const std::string& s, std::vector<ArrayRef>& point,
                         std::vector<ArrayRef>& cell) {
    std::size_t at = 0;
    const DataType pointsType = DataType(take<std::int32_t>(s, at));
    std::vector<ArrayRef>* const lists[2] = {&point, &cell};
    for (int c = 0; c < 2; ++c) {
        const std::uint64_t count = take<std::uint64_t>(s, at);
        for (std::uint64_t i = 0; i < count && at < s.size(); ++i) {
            const DataType type = DataType(take<std::int32_t>(s, at));
            const int components = take<std::int32_t>(s, at);
            take<std::uint64_t>(s, at);
            const std::uint64_t length = take<std::uint64_t>(s, at);
            const std::size_t from = std::min(at, s.size());
            lists[c]->push_back(ArrayRef{std::string_view(s).substr(from, std::size_t(length)),
                                         type, nullptr, 0, components});
            at += std::size_t(length);
        }
    }
    return pointsType;
}

// Collective over comm: the first rank's reason to refuse (its options or
// its block), else no rank with points (blocksDoNotTile), else ranks with
// points that disagree on the points' type or the arrays (blocksDisagree).
// Sets `pieces` to which ranks have points and `told` to the description of
// the lowest one's block.
template <typename Data>
std::error_code planPieces(MPI_Comm comm, const Data& block, const WriteOptions& options,
                           std::vector<int>& pieces, std::string& told) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    std::error_code mine = checkOptions(options);
    if (!mine) mine = checkData(block, options.encoding);
    const bool piece = block.grid.points.tuples() > 0;
    const std::string own = mine ? std::string() : describe(block);
    const SentError sent = toSent(mine);
    int record[3] = {piece ? 1 : 0, sent.value, sent.category};
    std::vector<int> all(3 * std::size_t(size));
    MPI_Allgather(record, 3, MPI_INT, all.data(), 3, MPI_INT, comm);
    pieces.assign(std::size_t(size), 0);
    int reference = -1;
    for (int r = 0; r < size; ++r) {
        const int* at = &all[3 * std::size_t(r)];
        if (const std::error_code e = fromSent({at[1], at[2]})) return e;
        pieces[std::size_t(r)] = at[0];
        if (reference < 0 && at[0]) reference = r;
    }
    if (reference < 0) return WriteError::blocksDoNotTile;
    unsigned long long length = own.size();
    MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, reference, comm);
    if (length > INT_MAX) return WriteError::tooLarge;
    told = rank == reference ? own : std::string(std::size_t(length), '\0');
    MPI_Bcast(&told[0], int(length), MPI_BYTE, reference, comm);
    int disagrees = piece && own != told ? 1 : 0;
    int any = 0;
    MPI_Allreduce(&disagrees, &any, 1, MPI_INT, MPI_MAX, comm);
    if (any) return WriteError::blocksDisagree;
    return {};
}

// Independent pieces, one for each rank with points, and their index.
template <typename Data>
std::error_code writePieces(MPI_Comm comm, const std::filesystem::path& index, const Data& block,
                            const WriteOptions& options) {
    try {
        std::vector<int> pieces;
        std::string told;
        if (const std::error_code e = planPieces(comm, block, options, pieces, told)) return e;
        int rank = 0;
        MPI_Comm_rank(comm, &rank);
        const std::function<void(std::ostream&)> piece = [&](std::ostream& out) {
            const std::error_code e = writeData(out, block, options);
            if (e == std::errc::not_enough_memory) throw std::bad_alloc();
            if (e) out.setstate(std::ios::badbit);
        };
        const auto writeIndex = [&](std::ostream& out, const std::vector<std::string>& sources) {
            std::vector<ArrayRef> point, cell, field;
            const DataType pointsType = readDescription(told, point, cell);
            // Rank 0's field data, values and all, as VTK's readers take the
            // data set's field data from the index.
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
        commit.pieceExtension = std::string(extensionOf(block));
        return commitDataSet(comm, index, pieces[std::size_t(rank)] ? &piece : nullptr, writeIndex,
                             commit)
            .error;
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

}  // namespace

std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const ImageData& block, const WriteOptions& options) {
    return writeParallelImageFile(comm, index, block, options);
}
std::error_code writeParallelFile(MPI_Comm, const std::filesystem::path&, const RectilinearData&,
                                  const WriteOptions&) {
    return notParallel();
}
std::error_code writeParallelFile(MPI_Comm, const std::filesystem::path&, const StructuredData&,
                                  const WriteOptions&) {
    return notParallel();
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const UnstructuredData& block, const WriteOptions& options) {
    return writePieces(comm, index, block, options);
}
std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const PointCloudData& block, const WriteOptions& options) {
    return writePieces(comm, index, block, options);
}

std::error_code ParallelTimeSeries::write(double, const RectilinearData&) { return notParallel(); }
std::error_code ParallelTimeSeries::write(double, const StructuredData&) { return notParallel(); }
std::error_code ParallelTimeSeries::write(double, const UnstructuredData&) {
    return notParallel();
}
std::error_code ParallelTimeSeries::write(double, const PointCloudData&) { return notParallel(); }

}  // namespace domain
