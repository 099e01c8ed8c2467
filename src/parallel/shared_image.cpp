#include "parallel/shared_image.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "files/interrupt_registry.h"
#include "files/platform.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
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
    // A device, as the pieces' index refuses one: a rename would take its
    // name from the system.
    if (fs::is_block_file(st) || fs::is_character_file(st))
        return std::make_error_code(std::errc::operation_not_permitted);
#ifndef _WIN32
    if (fs::is_regular_file(st) && access(file.c_str(), W_OK) != 0)
        return std::make_error_code(std::errc::permission_denied);
#endif
    return {};
}

// Bytes put in file order from an offset of the file: puts smaller than
// gatherRoom gathered into one write, larger ones written where they lie,
// each call at most sharedWriteBytes. What MPI reports written is counted,
// so that a call that returns success with fewer bytes (OpenMPI's default
// MPI-IO on a full disk or a bad address) is seen; after a failure nothing
// more is written.
class FileSink final : public ByteSink {
public:
    FileSink(MPI_File fh, std::uint64_t at) : file(fh), next(at) {}

    void put(const unsigned char* p, std::uint64_t n) override {
        given += n;
        if (failed()) return;
        if (pending.size() + n <= gatherRoom) {
            pending.insert(pending.end(), p, p + n);
            return;
        }
        flush();
        if (n < gatherRoom)
            pending.assign(p, p + n);
        else
            write(p, n);
    }

    // Writes what is gathered.
    void flush() {
        if (!pending.empty() && !failed()) write(pending.data(), pending.size());
        pending.clear();
    }

    bool failed() const { return rc != MPI_SUCCESS || written != tried; }

    // Bytes put, bytes MPI reported written, and its first failure.
    std::uint64_t given = 0;
    std::uint64_t written = 0;
    int rc = MPI_SUCCESS;

private:
    static constexpr std::size_t gatherRoom = std::size_t(1) << 22;

    void write(const unsigned char* p, std::uint64_t n) {
        for (const std::uint64_t k : splitWrite(n, sharedWriteBytes)) {
            MPI_Status status;
            int got = 0;
            rc = MPI_File_write_at(file, MPI_Offset(next), p, int(k), MPI_BYTE, &status);
            if (rc == MPI_SUCCESS) MPI_Get_count(&status, MPI_BYTE, &got);
            tried += k;
            if (got > 0) written += std::uint64_t(got);
            next += k;
            p += k;
            if (failed()) return;
        }
    }

    MPI_File file;
    std::uint64_t next;
    std::uint64_t tried = 0;
    std::vector<unsigned char> pending;
};

// Writes this rank's stretches from their segments' starts (independent
// writes: no rank waits for another). A failure of MPI's, or fewer bytes
// reported written than put, or a stretch that put another count than its
// own, ends this rank's writing with an error.
std::error_code writeStretches(MPI_File fh, const std::vector<Stretch>& stretches,
                               std::vector<std::uint64_t> starts) {
    try {
        for (const Stretch& s : stretches) {
            FileSink sink(fh, starts[std::size_t(s.segment)]);
            s.put(sink);
            sink.flush();
            starts[std::size_t(s.segment)] += s.bytes;
            if (sink.rc != MPI_SUCCESS) return fromMpi(sink.rc);
            if (sink.written != sink.given || sink.given != s.bytes)
                return std::make_error_code(std::errc::io_error);
        }
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    return {};
}

}  // namespace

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

namespace {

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

}  // namespace

std::vector<std::uint64_t> splitWrite(std::uint64_t n, std::uint64_t limit) {
    if (limit == 0) limit = 1;
    std::vector<std::uint64_t> calls;
    for (std::uint64_t at = 0; at < n; at += limit) calls.push_back(std::min(limit, n - at));
    return calls;
}

bool segmentStarts(const std::vector<std::uint64_t>& before, const std::vector<std::uint64_t>& totals,
                   std::vector<std::uint64_t>& starts, std::uint64_t& fileBytes) {
    const std::uint64_t most = std::uint64_t(std::numeric_limits<MPI_Offset>::max());
    starts.assign(totals.size(), 0);
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < totals.size(); ++k) {
        if (before[k] > totals[k] || totals[k] > most - at) return false;
        starts[k] = at + before[k];
        at += totals[k];
    }
    fileBytes = at;
    return true;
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

std::error_code sharedEncodingRefusal(MPI_Comm comm, const WriteOptions& options) {
    const int mine[2] = {int(options.encoding), -int(options.encoding)};
    int most[2] = {0, 0};
    MPI_Allreduce(mine, most, 2, MPI_INT, MPI_MAX, comm);
    return most[0] != -most[1] ? std::error_code(WriteError::notInOneFile) : std::error_code();
}

std::error_code sharedRefusal(MPI_Comm comm, const ImageData& block, const WriteOptions& options) {
    const std::error_code encodings = sharedEncodingRefusal(comm, options);
    if (const std::error_code e = checkOptions(options)) return e;
    if (const std::error_code e = checkImageData(block, options.encoding)) return e;
    return encodings;
}

std::error_code commitSharedWrite(MPI_Comm comm, const fs::path& file,
                                  const std::vector<Stretch>& stretches, int segments,
                                  MPI_Info hints, bool durable) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    // 1. Names: the temporary file's, made by rank 0, on every rank.
    std::string temporary;
    if (const std::error_code e = nameTemporary(comm, rank, file, temporary)) return e;

    // 2. Where this rank's stretches go: after every lower rank's of the
    // same segment, and after every earlier segment whole.
    std::error_code prepared;
    std::vector<unsigned long long> mine(std::size_t(segments), 0), before(mine), totals(mine);
    for (const Stretch& s : stretches) mine[std::size_t(s.segment)] += s.bytes;
    MPI_Exscan(mine.data(), before.data(), segments, MPI_UNSIGNED_LONG_LONG, MPI_SUM, comm);
    if (rank == 0) std::fill(before.begin(), before.end(), 0ull);
    MPI_Allreduce(mine.data(), totals.data(), segments, MPI_UNSIGNED_LONG_LONG, MPI_SUM, comm);
    std::vector<std::uint64_t> starts;
    std::uint64_t fileBytes = 0;
    // The temporary's name as the system's, made here so that nothing is
    // allocated between the collectives below.
    fs::path made;
    try {
        made = fs::path(temporary);
        if (!segmentStarts(std::vector<std::uint64_t>(before.begin(), before.end()),
                           std::vector<std::uint64_t>(totals.begin(), totals.end()), starts,
                           fileBytes))
            prepared = std::make_error_code(std::errc::file_too_large);
    } catch (const std::bad_alloc&) {
        prepared = std::make_error_code(std::errc::not_enough_memory);
    }
    if (const std::error_code e = agree(comm, prepared)) return e;

    // 3. The file, made new by every rank at once, written, checked and
    // closed. A write call's success is not trusted alone: every rank's
    // count of what reached the file, then the file's size, must be the
    // layout's before it is committed.
    MPI_File fh = MPI_FILE_NULL;
    const int opened =
        MPI_File_open(comm, temporary.c_str(), MPI_MODE_WRONLY | MPI_MODE_CREATE | MPI_MODE_EXCL,
                      hints, &fh);
    if (rank == 0 && opened == MPI_SUCCESS) registerTemporary(made.c_str());
    std::error_code written = agree(comm, fromMpi(opened));
    if (opened == MPI_SUCCESS) {
        if (!written) written = agree(comm, writeStretches(fh, stretches, starts));
        // Collective, so every rank that opened the file takes part.
        if (!written && durable) written = fromMpi(MPI_File_sync(fh));
        if (!written) {
            MPI_Offset size = 0;
            written = fromMpi(MPI_File_get_size(fh, &size));
            if (!written && std::uint64_t(size) != fileBytes)
                written = std::make_error_code(std::errc::io_error);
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

namespace {

// The file's segments: rank 0's head, the reference rank's field data,
// every piece, rank 0's tail.
enum Segment { headSegment, fieldSegment, pieceSegment, tailSegment, segmentCount };

}  // namespace

std::vector<ArrayRef> refsOf(const std::vector<DataArray>& list) {
    std::vector<ArrayRef> refs;
    for (const DataArray& a : list) refs.push_back(refOf(a));
    return refs;
}

ArrayList listOf(const std::vector<ArrayRef>& refs) { return ArrayList{refs.data(), refs.size()}; }

std::error_code writeSharedParts(MPI_Comm comm, const fs::path& file, const SharedPart& mine,
                                 const WriteOptions& options, MPI_Info hints,
                                 const SharedHead& headOf) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    const Encoding encoding = options.encoding;
    const ImageLayout& layout = mine.layout;

    // 1. This rank's piece, and the reference rank's field data, made with
    // the serial writer's encoders so that their sizes are known.
    PiecePart piece, fieldPart;
    std::error_code made;
    try {
        if (mine.holds)
            made = makePiecePart(layout, false, encoding, options.threads, piece,
                                 options.compressionLevel);
        if (!made && mine.reference)
            made = makePiecePart(layout, true, encoding, options.threads, fieldPart,
                                 options.compressionLevel);
    } catch (const std::bad_alloc&) {
        made = std::make_error_code(std::errc::not_enough_memory);
    }
    if (const std::error_code e = agree(comm, made)) return e;

    // 2. Rank 0's head. In raw and zlib it declares every piece's arrays at
    // their offsets in the appended data, from every rank's sizes.
    const std::size_t count = mine.arrays + mine.fields;
    std::error_code headed;
    std::string head;
    try {
        std::vector<unsigned long long> sizes(count, 0), all;
        if (mine.holds)
            std::copy(piece.arrayBytes.begin(),
                      piece.arrayBytes.begin() +
                          std::ptrdiff_t(std::min(piece.arrayBytes.size(), mine.arrays)),
                      sizes.begin());
        if (mine.reference)
            std::copy(fieldPart.arrayBytes.begin(),
                      fieldPart.arrayBytes.begin() +
                          std::ptrdiff_t(std::min(fieldPart.arrayBytes.size(), mine.fields)),
                      sizes.begin() + std::ptrdiff_t(mine.arrays));
        if (rank == 0) all.resize(count * std::size_t(size));
        if (appendedEncoding(encoding) && count > 0)
            MPI_Gather(sizes.data(), int(count), MPI_UNSIGNED_LONG_LONG, all.data(), int(count),
                       MPI_UNSIGNED_LONG_LONG, 0, comm);
        if (rank == 0) head = headOf(std::vector<std::uint64_t>(all.begin(), all.end()));
    } catch (const std::bad_alloc&) {
        headed = std::make_error_code(std::errc::not_enough_memory);
    }
    if (const std::error_code e = agree(comm, headed)) return e;

    // 3. Where each goes is the placement's.
    const auto partOf = [&](const PiecePart& part, bool isField) {
        return [&part, &layout, isField, encoding](ByteSink& to) {
            putPart(part, layout, isField, encoding, to);
        };
    };
    const std::string_view tail = piecesTail(encoding, layout.kind);
    std::vector<Stretch> stretches;
    try {
        if (rank == 0)
            stretches.push_back(Stretch{headSegment, head.size(), [&head](ByteSink& to) {
                to.put(reinterpret_cast<const unsigned char*>(head.data()), head.size());
            }});
        if (mine.reference)
            stretches.push_back(Stretch{fieldSegment, fieldPart.bytes(), partOf(fieldPart, true)});
        if (mine.holds) stretches.push_back(Stretch{pieceSegment, piece.bytes(), partOf(piece, false)});
        if (rank == 0)
            stretches.push_back(Stretch{tailSegment, tail.size(), [tail](ByteSink& to) {
                to.put(reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
            }});
    } catch (const std::bad_alloc&) {
        made = std::make_error_code(std::errc::not_enough_memory);
    }
    if (const std::error_code e = agree(comm, made)) return e;
    return commitSharedWrite(comm, file, stretches, segmentCount, hints, options.durable);
}

std::error_code writeSharedImage(MPI_Comm comm, const fs::path& file, const ImageData& block,
                                 const WriteOptions& options, MPI_Info hints,
                                 const ParallelPlan& plan) {
    int rank = 0, size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    std::vector<ArrayRef> point, cell, field;
    std::error_code made;
    try {
        point = refsOf(block.pointData);
        cell = refsOf(block.cellData);
        field = refsOf(block.fieldData);
    } catch (const std::bad_alloc&) {
        made = std::make_error_code(std::errc::not_enough_memory);
    }
    if (made) return agree(comm, made);
    const SharedPart mine{ImageLayout{block.grid, listOf(point), listOf(cell), listOf(field)},
                          hasNodes(plan.blocks[std::size_t(rank)]), rank == plan.reference,
                          plan.point.size() + plan.cell.size(), plan.field.size()};
    const std::size_t count = mine.arrays + mine.fields;
    const auto head = [&](const std::vector<std::uint64_t>& bytes) {
        const std::vector<ArrayRef> wholePoint = declaredRefs(plan.point),
                                    wholeCell = declaredRefs(plan.cell),
                                    wholeField = declaredRefs(plan.field);
        const ImageLayout whole{plan.whole, listOf(wholePoint), listOf(wholeCell),
                                listOf(wholeField)};
        std::vector<DeclaredPiece> pieces;
        for (int r = 0; r < size; ++r) {
            const std::array<int, 6>& b = plan.blocks[std::size_t(r)];
            if (!hasNodes(b)) continue;
            pieces.push_back(DeclaredPiece{Vec3i(b[0], b[1], b[2]), Vec3i(b[3], b[4], b[5]),
                                           bytes.empty() ? nullptr : bytes.data() + std::size_t(r) * count});
        }
        const std::uint64_t* fieldBytes =
            bytes.empty() ? nullptr : bytes.data() + std::size_t(plan.reference) * count + mine.arrays;
        return piecesHead(whole, options.encoding, fieldBytes, pieces);
    };
    return writeSharedParts(comm, file, mine, options, hints, head);
}

}  // namespace detail

std::error_code writeSharedImageFile(MPI_Comm comm, const std::filesystem::path& file,
                                     const ImageData& block, const WriteOptions& options,
                                     MPI_Info hints) {
    return writeSharedImageFile(comm, file, block, options, hints, nullptr);
}

}  // namespace domain
