#include "parallel/shared_image.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <sstream>

#include "files/interrupt_registry.h"
#include "files/platform.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
#include "format/raw_encoding.h"
#include "parallel/parallel_commit.h"
#include "parallel/run_marker.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace domain {

using namespace detail;

namespace detail {

namespace fs = std::filesystem;

namespace {

bool hasNodes(const std::array<int, 6>& b) { return b[3] > 0 && b[4] > 0 && b[5] > 0; }

bool isHex(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

bool readNumber(const std::string& s, std::uint64_t& n) {
    if (s.empty() || s.size() > 20) return false;
    n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    return true;
}

// The host name with anything but letters, digits, '-' and '.' as '_', at
// most 32 characters, so that it can sit in a file name.
std::string fileNameHost() {
    std::string host;
    for (const char c : hostName()) {
        if (host.size() == 32) break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        host += plain ? c : '_';
    }
    return host.empty() ? std::string("unknown") : host;
}

// A temporary's stamp fields, split by '.'. The host may hold dots, so the
// fields are taken from both ends.
bool splitStamp(const std::string& s, RunStamp& stamp) {
    if (s.size() < 33 || s[32] != '.') return false;
    stamp.id = s.substr(0, 32);
    if (!isHex(stamp.id)) return false;
    std::string rest = s.substr(33);
    std::string tail[3];
    for (int i = 2; i >= 0; --i) {
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string::npos) return false;
        tail[i] = rest.substr(dot + 1);
        rest.erase(dot);
    }
    stamp.host = rest;
    stamp.system = tail[0];
    return !stamp.host.empty() && (stamp.system == "none" || (stamp.system.size() == 16 && isHex(stamp.system))) &&
           readNumber(tail[1], stamp.pid) && readNumber(tail[2], stamp.start);
}

// The folder that holds a file.
fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// An MPI error class as the nearest error code.
std::error_code fromMpi(int rc) {
    if (rc == MPI_SUCCESS) return {};
    int cls = MPI_ERR_OTHER;
    MPI_Error_class(rc, &cls);
    if (cls == MPI_ERR_NO_SUCH_FILE) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (cls == MPI_ERR_ACCESS) return std::make_error_code(std::errc::permission_denied);
    if (cls == MPI_ERR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    if (cls == MPI_ERR_NO_SPACE) return std::make_error_code(std::errc::no_space_on_device);
    if (cls == MPI_ERR_QUOTA) return std::make_error_code(std::errc::no_space_on_device);
    if (cls == MPI_ERR_READ_ONLY) return std::make_error_code(std::errc::read_only_file_system);
    if (cls == MPI_ERR_BAD_FILE) return std::make_error_code(std::errc::invalid_argument);
    return std::make_error_code(std::errc::io_error);
}

// Why the name `file` cannot take a new file: a folder, a device, or a
// regular file its owner made read-only stands there. Anything else (a
// regular file, a FIFO, a link) is replaced by the rename, never opened.
std::error_code keptAtTarget(const fs::path& file) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (ec || !fs::exists(st)) return {};
    if (fs::is_directory(st)) return std::make_error_code(std::errc::is_a_directory);
    if (fs::is_block_file(st) || fs::is_character_file(st))
        return std::make_error_code(std::errc::invalid_argument);
#ifndef _WIN32
    if (fs::is_regular_file(st) && access(file.c_str(), W_OK) != 0)
        return std::make_error_code(std::errc::permission_denied);
#endif
    return {};
}

// One rank's bytes of the file in one place: `box` of a region whose rows
// and layers lie `memoryRow` and `memoryLayer` bytes apart from `memory`,
// and `fileRow`, `fileLayer` apart from file offset `at`.
struct Item {
    std::uint64_t at;
    const unsigned char* memory;
    ByteBox box;
    std::uint64_t memoryRow, memoryLayer, fileRow, fileLayer;

    std::uint64_t bytes() const { return box.bytes * box.rows * box.layers; }
};

// Items that go to one collective write, in file order.
struct Round {
    std::vector<Item> items;
    std::uint64_t bytes = 0;
};

bool fitsAint(std::uint64_t v) {
    return v <= std::uint64_t(std::numeric_limits<MPI_Aint>::max());
}

// The box as an MPI type over bytes: `bytes` in a row, rows `row` apart,
// layers `layer` apart; MPI_DATATYPE_NULL where a stride does not fit.
// Rows that follow each other without a gap are one run, and so are layers,
// so that MPI sees as few pieces as the bytes allow.
MPI_Datatype boxType(const ByteBox& b, std::uint64_t row, std::uint64_t layer) {
    if (!fitsAint(row) || !fitsAint(layer)) return MPI_DATATYPE_NULL;
    std::uint64_t run = b.bytes, rows = b.rows, layers = b.layers;
    if (run == row) {
        run *= rows;
        rows = 1;
        if (run == layer) {
            run *= layers;
            layers = 1;
        }
    }
    MPI_Datatype contiguous = MPI_DATATYPE_NULL, inLayer = MPI_DATATYPE_NULL;
    MPI_Datatype box = MPI_DATATYPE_NULL;
    MPI_Type_contiguous(int(run), MPI_BYTE, &contiguous);
    MPI_Type_create_hvector(int(rows), 1, MPI_Aint(row), contiguous, &inLayer);
    MPI_Type_create_hvector(int(layers), 1, MPI_Aint(layer), inLayer, &box);
    MPI_Type_free(&contiguous);
    MPI_Type_free(&inLayer);
    return box;
}

// The round's two types: where its bytes go in the file (from the round's
// first offset) and where they are in memory (absolute addresses). False
// where MPI's address range cannot hold them.
bool roundTypes(const Round& r, MPI_Datatype& file, MPI_Datatype& memory) {
    const std::size_t n = r.items.size();
    std::vector<int> lengths(n, 1);
    std::vector<MPI_Aint> fileAt(n), memoryAt(n);
    std::vector<MPI_Datatype> fileTypes(n, MPI_DATATYPE_NULL), memoryTypes(n, MPI_DATATYPE_NULL);
    bool fits = n <= std::size_t(INT_MAX);
    for (std::size_t i = 0; i < n && fits; ++i) {
        const Item& item = r.items[i];
        const std::uint64_t skip = item.box.byte + item.box.row * item.fileRow +
                                   item.box.layer * item.fileLayer;
        const std::uint64_t from = item.at + skip - r.items[0].at;
        fits = fitsAint(from);
        fileAt[i] = MPI_Aint(from);
        const unsigned char* first = item.memory + item.box.byte + item.box.row * item.memoryRow +
                                     item.box.layer * item.memoryLayer;
        MPI_Get_address(first, &memoryAt[i]);
        fileTypes[i] = boxType(item.box, item.fileRow, item.fileLayer);
        memoryTypes[i] = boxType(item.box, item.memoryRow, item.memoryLayer);
        fits = fits && fileTypes[i] != MPI_DATATYPE_NULL && memoryTypes[i] != MPI_DATATYPE_NULL;
    }
    if (fits) {
        MPI_Type_create_struct(int(n), lengths.data(), fileAt.data(), fileTypes.data(), &file);
        MPI_Type_create_struct(int(n), lengths.data(), memoryAt.data(), memoryTypes.data(),
                               &memory);
        MPI_Type_commit(&file);
        MPI_Type_commit(&memory);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (fileTypes[i] != MPI_DATATYPE_NULL) MPI_Type_free(&fileTypes[i]);
        if (memoryTypes[i] != MPI_DATATYPE_NULL) MPI_Type_free(&memoryTypes[i]);
    }
    return fits;
}

// The whole file's raw layout: the head's and tail's text and, for each
// declared array (field data first, then point and cell data), where its
// byte count stands and its bytes begin, and how many bytes it has.
struct FileLayout {
    std::string head;
    std::string tail;
    struct Array {
        std::uint64_t countAt;
        std::uint64_t bytes;
        std::uint64_t count;  // the byte count as it is written
        std::uint64_t elementBytes;
        bool cells;
        bool field;
    };
    std::vector<Array> arrays;
    std::uint64_t tailAt = 0;
};

FileLayout layoutOf(const ParallelPlan& plan) {
    FileLayout f;
    const std::uint64_t points = pointTuples(plan.whole.counts);
    const std::uint64_t cells = cellTuples(plan.whole.counts);
    std::vector<ArrayRef> field, point, cell;
    for (const DeclaredArray& a : plan.field)
        field.push_back(ArrayRef{a.name, a.type, nullptr, a.tuples, a.components});
    for (const DeclaredArray& a : plan.point)
        point.push_back(ArrayRef{a.name, a.type, nullptr, points, a.components});
    for (const DeclaredArray& a : plan.cell)
        cell.push_back(ArrayRef{a.name, a.type, nullptr, cells, a.components});
    const ImageLayout whole{plan.whole, ArrayList{point.data(), point.size()},
                            ArrayList{cell.data(), cell.size()},
                            ArrayList{field.data(), field.size()}};
    std::ostringstream head, tail;
    {
        TextBlock b(head);
        putRawHead(b, whole);
    }
    {
        TextBlock b(tail);
        putRawTail(b);
    }
    f.head = head.str();
    f.tail = tail.str();
    std::uint64_t at = f.head.size();
    for (const std::vector<ArrayRef>* list : {&field, &point, &cell}) {
        for (const ArrayRef& a : *list) {
            const std::uint64_t bytes = bytesOf(a);
            f.arrays.push_back({at, bytes, bytes, std::uint64_t(a.components) * sizeOf(a.type),
                                list == &cell, list == &field});
            at += sizeof(std::uint64_t) + bytes;
        }
    }
    f.tailAt = at;
    return f;
}

// The bytes this rank writes, in file order: rank 0 the head, every count
// and the tail; the rank whose block the plan describes the field data's
// values; each rank with nodes the nodes and cells it owns of every point
// and cell array. A node on a face between blocks is owned by the block on its upper
// side: along each axis a block owns its nodes but the last, and the last
// too where it is the whole grid's. Each cell is its block's.
std::vector<Item> itemsOf(int rank, const ParallelPlan& plan, const ImageData& block,
                          const FileLayout& f, std::uint64_t limit) {
    std::vector<Item> items;
    const auto contiguous = [&](std::uint64_t at, const void* p, std::uint64_t n) {
        for (const ByteBox& b : splitRegion(n, 1, 1, limit))
            items.push_back(Item{at, static_cast<const unsigned char*>(p), b, n, n, n, n});
    };
    if (rank == 0) contiguous(0, f.head.data(), f.head.size());
    const std::array<int, 6>& mine = plan.blocks[std::size_t(rank)];
    std::vector<const DataArray*> arrays;
    for (const DataArray& a : block.fieldData) arrays.push_back(&a);
    for (const DataArray& a : block.pointData) arrays.push_back(&a);
    for (const DataArray& a : block.cellData) arrays.push_back(&a);
    const ImageGrid& w = plan.whole;
    for (std::size_t k = 0; k < f.arrays.size(); ++k) {
        const FileLayout::Array& fa = f.arrays[k];
        if (rank == 0) contiguous(fa.countAt, &fa.count, sizeof fa.count);
        if (!hasNodes(mine) || k >= arrays.size()) continue;
        if (fa.field) {
            if (rank == plan.reference) contiguous(fa.countAt + sizeof fa.count, arrays[k]->values(), fa.bytes);
            continue;
        }
        std::uint64_t memoryCounts[3], fileCounts[3], owned[3], first[3];
        for (int d = 0; d < 3; ++d) {
            const std::uint64_t c = std::uint64_t(mine[3 + d]), n = std::uint64_t(w.counts[d]);
            const std::uint64_t from = std::uint64_t(std::int64_t(mine[d]) - w.offset[d]);
            if (fa.cells) {
                memoryCounts[d] = c > 1 ? c - 1 : 1;
                fileCounts[d] = n > 1 ? n - 1 : 1;
                owned[d] = memoryCounts[d];
            } else {
                memoryCounts[d] = c;
                fileCounts[d] = n;
                owned[d] = from + c == n ? c : c - 1;
            }
            first[d] = from;
        }
        const std::uint64_t e = fa.elementBytes;
        const std::uint64_t memoryRow = memoryCounts[0] * e;
        const std::uint64_t memoryLayer = memoryRow * memoryCounts[1];
        const std::uint64_t fileRow = fileCounts[0] * e;
        const std::uint64_t fileLayer = fileRow * fileCounts[1];
        const std::uint64_t at = fa.countAt + sizeof(std::uint64_t) + first[0] * e +
                                 first[1] * fileRow + first[2] * fileLayer;
        const auto* values = static_cast<const unsigned char*>(arrays[k]->values());
        for (const ByteBox& b : splitRegion(owned[0] * e, owned[1], owned[2], limit))
            items.push_back(Item{at, values, b, memoryRow, memoryLayer, fileRow, fileLayer});
    }
    if (rank == 0) contiguous(f.tailAt, f.tail.data(), f.tail.size());
    return items;
}

// The items packed into rounds of at most `limit` bytes whose offsets,
// from each round's first, MPI's address range holds.
std::vector<Round> roundsOf(const std::vector<Item>& items, std::uint64_t limit) {
    std::vector<Round> rounds;
    for (const Item& item : items) {
        const std::uint64_t n = item.bytes();
        if (n == 0) continue;
        if (rounds.empty() || rounds.back().bytes + n > limit ||
            !fitsAint(item.at + item.box.byte + item.box.row * item.fileRow +
                      item.box.layer * item.fileLayer + n - rounds.back().items[0].at))
            rounds.emplace_back();
        rounds.back().items.push_back(item);
        rounds.back().bytes += n;
    }
    return rounds;
}

// The first error of any rank, lowest rank first, on every rank; nothing
// is allocated, so that no rank fails between the two collectives.
std::error_code agree(MPI_Comm comm, std::error_code mine) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    int key = mine ? rank : size, first = size;
    MPI_Allreduce(&key, &first, 1, MPI_INT, MPI_MIN, comm);
    if (first == size) return {};
    const SentError sent = toSent(mine);
    int pair[2] = {sent.value, sent.category};
    MPI_Bcast(pair, 2, MPI_INT, first, comm);
    return fromSent({pair[0], pair[1]});
}

// The stamp's part of a temporary file's name: <id>.<host>.<system>.<pid>.<start>.
std::string stampText(const RunStamp& s) {
    return s.id + "." + s.host + "." + s.system + "." + std::to_string(s.pid) + "." +
           std::to_string(s.start);
}

// Room for stampText: 32 hex digits, a host of at most 32 characters, 16 hex
// digits, two numbers of at most 20 digits and the dots.
constexpr int stampRoom = 160;

// Rank 0's temporary name for `file`, or why there is none, on every rank.
// Rank 0 sends its stamp in a buffer of fixed size, so that no rank
// allocates between the broadcasts; each rank makes the name itself.
std::error_code nameTemporary(MPI_Comm comm, int rank, const fs::path& file, std::string& name) {
    std::error_code ec;
    char stamp[stampRoom] = {};
    if (rank == 0) {
        try {
            ec = keptAtTarget(file);
            if (!ec && file.filename().empty())
                ec = std::make_error_code(std::errc::invalid_argument);
            const std::string text = ec ? std::string() : stampText(thisRun());
            if (text.size() >= sizeof stamp) ec = std::make_error_code(std::errc::filename_too_long);
            if (!ec) std::copy(text.begin(), text.end(), stamp);
        } catch (const std::exception&) {
            ec = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    const SentError sent = toSent(ec);
    int head[2] = {sent.value, sent.category};
    MPI_Bcast(head, 2, MPI_INT, 0, comm);
    MPI_Bcast(stamp, stampRoom, MPI_CHAR, 0, comm);
    if (const std::error_code e = fromSent({head[0], head[1]})) return e;
    stamp[stampRoom - 1] = '\0';
    try {
        name = (folderOf(file) / (file.filename().string() + "." + stamp + ".tmp")).string();
    } catch (const std::exception&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    return agree(comm, ec);
}

// Removes the temporary files of `file` that dead runs left (rank 0, after
// every rank has been told the outcome).
void removeDeadTemporaries(const fs::path& file) {
    const std::string target = file.filename().string();
    std::error_code ec;
    std::vector<fs::path> dead;
    for (fs::directory_iterator it(folderOf(file), ec), end; !ec && it != end; it.increment(ec)) {
        RunStamp stamp;
        std::error_code statError;
        if (readTemporaryName(it->path().filename().string(), target, stamp) &&
            fs::is_regular_file(it->symlink_status(statError)) && !statError && runIsDead(stamp))
            dead.push_back(it->path());
    }
    for (const fs::path& p : dead) fs::remove(p, ec);
}

// The writes: every rank's rounds, as many collective writes on every rank
// as the most any rank has, and the close. A rank that fails to make its
// types still takes part, writing nothing.
std::error_code writeRounds(MPI_Comm comm, MPI_File fh, const std::vector<Round>& rounds) {
    std::error_code ec;
    unsigned long long mine = rounds.size(), most = 0;
    MPI_Allreduce(&mine, &most, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, comm);
    for (unsigned long long i = 0; i < most; ++i) {
        MPI_Datatype file = MPI_DATATYPE_NULL, memory = MPI_DATATYPE_NULL;
        bool made = false;
        if (!ec && i < rounds.size()) {
            try {
                made = roundTypes(rounds[std::size_t(i)], file, memory);
                if (!made) ec = std::make_error_code(std::errc::file_too_large);
            } catch (const std::bad_alloc&) {
                ec = std::make_error_code(std::errc::not_enough_memory);
            }
        }
        int rc;
        if (made) {
            rc = MPI_File_set_view(fh, MPI_Offset(rounds[std::size_t(i)].items[0].at), MPI_BYTE,
                                   file, "native", MPI_INFO_NULL);
            const int wrc = MPI_File_write_all(fh, MPI_BOTTOM, 1, memory, MPI_STATUS_IGNORE);
            if (rc == MPI_SUCCESS) rc = wrc;
            MPI_Type_free(&file);
            MPI_Type_free(&memory);
        } else {
            rc = MPI_File_set_view(fh, 0, MPI_BYTE, MPI_BYTE, "native", MPI_INFO_NULL);
            const int wrc = MPI_File_write_all(fh, nullptr, 0, MPI_BYTE, MPI_STATUS_IGNORE);
            if (rc == MPI_SUCCESS) rc = wrc;
        }
        if (!ec) ec = fromMpi(rc);
    }
    return ec;
}

}  // namespace

std::vector<ByteBox> splitRegion(std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t layers,
                                 std::uint64_t limit) {
    std::vector<ByteBox> boxes;
    if (rowBytes == 0 || rows == 0 || layers == 0) return boxes;
    if (limit == 0) limit = 1;
    const std::uint64_t layerBytes = rowBytes * rows;
    if (rowBytes <= limit && layerBytes / rowBytes == rows && layerBytes <= limit) {
        const std::uint64_t step = limit / layerBytes;
        for (std::uint64_t z = 0; z < layers; z += step)
            boxes.push_back({0, rowBytes, 0, rows, z, std::min(step, layers - z)});
    } else if (rowBytes <= limit) {
        const std::uint64_t step = limit / rowBytes;
        for (std::uint64_t z = 0; z < layers; ++z)
            for (std::uint64_t y = 0; y < rows; y += step)
                boxes.push_back({0, rowBytes, y, std::min(step, rows - y), z, 1});
    } else {
        for (std::uint64_t z = 0; z < layers; ++z)
            for (std::uint64_t y = 0; y < rows; ++y)
                for (std::uint64_t x = 0; x < rowBytes; x += limit)
                    boxes.push_back({x, std::min(limit, rowBytes - x), y, 1, z, 1});
    }
    return boxes;
}

RunStamp thisRun() {
    static const std::string host = fileNameHost();
    const ProcessOwner owner = thisProcessOwner();
    return RunStamp{makeRunId(), host, owner.system.empty() ? std::string("none") : owner.system,
                    owner.pid, owner.start};
}

std::string temporaryNameOf(const std::string& target, const RunStamp& s) {
    return target + "." + stampText(s) + ".tmp";
}

bool readTemporaryName(const std::string& name, const std::string& target, RunStamp& stamp) {
    const std::string tail = ".tmp";
    if (name.size() <= target.size() + 1 + tail.size() || name.compare(0, target.size(), target) != 0 ||
        name[target.size()] != '.' ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return splitStamp(name.substr(target.size() + 1, name.size() - target.size() - 1 - tail.size()),
                      stamp);
}

bool runIsDead(const RunStamp& stamp) {
    if (stamp.host != fileNameHost() || stamp.system == "none") return false;
    return livenessOf(ProcessOwner{std::string(), stamp.system, stamp.pid, stamp.start}) ==
           Liveness::ended;
}

std::error_code sharedRefusal(const ImageData& block, const WriteOptions& options) {
    if (options.threads < 0) return WriteError::threads;
    if (const std::error_code e = checkImageData(block, options.encoding)) return e;
    if (options.encoding != Encoding::raw) return WriteError::notInOneFile;
    for (const std::vector<DataArray>* list : {&block.fieldData, &block.pointData, &block.cellData})
        for (const DataArray& a : *list)
            if (!a.separateComponents().empty() || a.window()) return WriteError::notInOneFile;
    return {};
}

std::error_code commitSharedWrite(MPI_Comm comm, const fs::path& file, const ImageData& block,
                                  MPI_Info hints, const ParallelPlan& plan, bool durable) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    // 1. Names: the temporary file's, made by rank 0, on every rank.
    std::string temporary;
    if (const std::error_code e = nameTemporary(comm, rank, file, temporary)) return e;

    // 2. What this rank writes where, before anything is made.
    std::error_code prepared;
    FileLayout layout;
    std::vector<Round> rounds;
    // The temporary's name as the system's, made here so that nothing is
    // allocated between the collectives below.
    fs::path made;
    try {
        made = fs::path(temporary);
        layout = layoutOf(plan);
        rounds = roundsOf(itemsOf(rank, plan, block, layout, sharedWriteBytes), sharedWriteBytes);
    } catch (const std::bad_alloc&) {
        prepared = std::make_error_code(std::errc::not_enough_memory);
    }
    if (const std::error_code e = agree(comm, prepared)) return e;

    // 3. The file, made new by every rank at once, written and closed.
    MPI_File fh = MPI_FILE_NULL;
    const int opened =
        MPI_File_open(comm, temporary.c_str(), MPI_MODE_WRONLY | MPI_MODE_CREATE | MPI_MODE_EXCL,
                      hints, &fh);
    if (rank == 0 && opened == MPI_SUCCESS) registerTemporary(made.c_str());
    std::error_code written = agree(comm, fromMpi(opened));
    if (opened == MPI_SUCCESS) {
        if (!written) written = writeRounds(comm, fh, rounds);
        // Collective, so every rank that opened the file takes part.
        if (durable) {
            const std::error_code synced = fromMpi(MPI_File_sync(fh));
            if (!written) written = synced;
        }
        const std::error_code closed = fromMpi(MPI_File_close(&fh));
        if (!written) written = closed;
    }
    written = agree(comm, written);

    // 4. Commit: rank 0 renames the file over the target, with the
    // permission bits of the regular file there; or removes it.
    std::error_code committed = written;
    if (rank == 0) {
        unregisterTemporary(made.c_str());
        std::error_code ec;
        if (!committed) {
            const fs::file_status old = fs::symlink_status(file, ec);
            if (!ec && fs::is_regular_file(old)) fs::permissions(made, old.permissions(), ec);
            fs::rename(made, file, committed);
            if (!committed && durable) committed = syncFolder(file.parent_path());
        }
        // The name is this run's alone: whatever stands there is its own.
        if (committed) fs::remove(made, ec);
    }
    // 5. Tell every rank; then rank 0 removes what dead runs left.
    committed = tellAll(comm, committed);
    if (rank == 0) {
        try {
            removeDeadTemporaries(file);
        } catch (const std::exception&) {
            // Leftovers stay for the next write.
        }
    }
    return committed;
}

}  // namespace detail

std::error_code writeSharedImageFile(MPI_Comm comm, const std::filesystem::path& file,
                                     const ImageData& block, const WriteOptions& options,
                                     MPI_Info hints) {
    return writeSharedImageFile(comm, file, block, options, hints, nullptr);
}

}  // namespace domain
