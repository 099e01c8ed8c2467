#include "parallel_commit.h"

#include <domain/error.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "replace_file.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace domain::detail {

namespace fs = std::filesystem;

namespace {

// The platform's part: the process id in a run's tag, a file made new, and
// the locks, each held while a handle stays open, so that the system lets go
// when the process ends, however it ends.
#ifdef _WIN32
unsigned long long processId() { return GetCurrentProcessId(); }

std::error_code lastError() { return std::error_code(int(GetLastError()), std::system_category()); }

// CREATE_NEW fails on any name that exists, a link included.
std::error_code createNew(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    CloseHandle(h);
    return {};
}

// A folder's lock: a handle on it opened without sharing (`wait`: until it
// can be had; else once). It cannot be copied: it owns the handle.
class Lock {
public:
    Lock(const fs::path& folder, bool wait) {
        for (;;) {
            h_ = CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (h_ != INVALID_HANDLE_VALUE) return;
            error_ = lastError();
            if (!wait || GetLastError() != ERROR_SHARING_VIOLATION) return;
            Sleep(10);
        }
    }
    ~Lock() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }
    std::error_code error() const { return error_; }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
    std::error_code error_;
};
#else
unsigned long long processId() { return static_cast<unsigned long long>(getpid()); }

std::error_code errnoCode() { return std::error_code(errno, std::generic_category()); }

// O_EXCL fails on any name that exists, a symbolic link included.
std::error_code createNew(const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errnoCode();
    close(fd);
    return {};
}

// A folder's lock: flock on the folder itself, exclusive (`wait`: until it
// can be had; else once, LOCK_NB). It cannot be copied: it owns the
// descriptor.
class Lock {
public:
    Lock(const fs::path& folder, bool wait)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            error_ = errnoCode();
            return;
        }
        int r;
        while ((r = flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            error_ = errnoCode();
            close(fd_);
            fd_ = -1;
        }
    }
    ~Lock() {
        if (fd_ >= 0) close(fd_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return fd_ >= 0; }
    std::error_code error() const { return error_; }

private:
    int fd_;
    std::error_code error_;
};
#endif

// The folder that holds the index and the sets' folders.
fs::path folderOf(const fs::path& index) {
    return index.has_parent_path() ? index.parent_path() : fs::path(".");
}

// A piece's name within its run's folder.
std::string pieceName(int rank) { return "piece_" + std::to_string(rank) + ".vti"; }

// Whether `s` is one or more decimal digits.
bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether `s` is <digits>, `parts` times, joined by '-'.
bool digitGroups(const std::string& s, int parts) {
    std::size_t from = 0;
    for (int p = 1; p < parts; ++p) {
        const std::size_t dash = s.find('-', from);
        if (dash == std::string::npos || !allDigits(s.substr(from, dash - from))) return false;
        from = dash + 1;
    }
    return allDigits(s.substr(from));
}

// Whether `name` is a piece's name, piece_<digits>.vti.
bool isPieceName(const std::string& name) {
    const std::string head = "piece_";
    const std::string tail = ".vti";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return allDigits(name.substr(head.size(), name.size() - head.size() - tail.size()));
}

// The names of one run's data set. Every rank holds the same.
struct RunNames {
    fs::path folder;      // the index's folder
    std::string stem;     // the index's name without .pvti
    std::string set;      // <stem>.<tag>, the run's folder within `folder`
};

// This run's names on rank 0, its folder made (an exclusive mkdir: a taken
// name is tried again with another tag) and locked, all under the lock of the
// index's folder, so that no other run's clean-up can take the new folder
// before its lock is held. `own` receives the run folder's lock.
std::error_code makeRunFolder(const fs::path& index, RunNames& names, std::unique_ptr<Lock>& own,
                              std::vector<std::string>& failures) {
    names.folder = folderOf(index);
    names.stem = index.stem().string();
    if (index.extension() != ".pvti" || names.stem.empty()) {
        failures.push_back("Rank 0 cannot write a data set to " + index.string() +
                           ": its name must end in .pvti");
        return std::make_error_code(std::errc::invalid_argument);
    }
    const Lock folderLock(names.folder, true);
    if (!folderLock.held()) {
        failures.push_back("Rank 0 could not lock " + names.folder.string());
        return folderLock.error();
    }
    static unsigned long long made = 0;
    std::error_code ec;
    for (int tries = 0; tries < 100; ++tries) {
        const auto clock = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        names.set = names.stem + "." + std::to_string(processId()) + "-" + std::to_string(made++) +
                    "-" + std::to_string(static_cast<unsigned long long>(clock));
        const fs::path set = names.folder / names.set;
        // Anything at the name, a folder, a file or a link, is taken.
        const bool made = fs::create_directory(set, ec);
        if (!made && (!ec || ec == std::errc::file_exists)) {
            ec.clear();
            continue;
        }
        if (!made) break;
        own = std::make_unique<Lock>(set, false);
        if (own->held()) return {};
        ec = own->error();
        std::error_code ignored;
        fs::remove(set, ignored);
        break;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    failures.push_back("Rank 0 could not make " + (names.folder / names.set).string());
    return ec;
}

// Step 1, make this run's names: rank 0 makes and locks the run's folder and
// sends its name, or its failure, to every rank.
std::error_code makeRunNames(MPI_Comm comm, int rank, const fs::path& index, RunNames& names,
                             std::unique_ptr<Lock>& own, std::vector<std::string>& failures) {
    std::error_code ec;
    if (rank == 0) {
        try {
            ec = makeRunFolder(index, names, own, failures);
        } catch (const std::exception&) {
            ec = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    SentError sent = toSent(ec);
    int head[3] = {sent.value, sent.category, static_cast<int>(names.set.size())};
    MPI_Bcast(head, 3, MPI_INT, 0, comm);
    if (rank != 0) {
        names.folder = folderOf(index);
        names.stem = index.stem().string();
        names.set.assign(static_cast<std::size_t>(head[2]), '\0');
    }
    MPI_Bcast(&names.set[0], head[2], MPI_CHAR, 0, comm);
    return fromSent({head[0], head[1]});
}

// Step 2, write: this rank's piece, made new in the run's folder, written,
// closed and checked.
std::error_code writeOwnPiece(const fs::path& piece,
                              const std::function<void(std::ostream&)>& write) {
    if (const std::error_code ec = createNew(piece)) return ec;
    try {
        std::ofstream out(piece, std::ios::binary);
        if (!out.is_open()) return std::make_error_code(std::errc::io_error);
        write(out);
        out.close();
        if (out.fail()) return std::make_error_code(std::errc::io_error);
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    } catch (const std::exception&) {
        return std::make_error_code(std::errc::io_error);
    }
    return {};
}

// What a rank did in step 2: whether it has a piece and how writing it went.
struct RankOutcome {
    bool piece = false;
    std::error_code error;
};

// Step 3, agree: one collective gives every rank every rank's outcome.
std::vector<RankOutcome> agree(MPI_Comm comm, bool piece, std::error_code error) {
    int size = 0;
    MPI_Comm_size(comm, &size);
    const SentError sent = toSent(error);
    int mine[3] = {piece ? 1 : 0, sent.value, sent.category};
    std::vector<int> all(3 * static_cast<std::size_t>(size));
    MPI_Allgather(mine, 3, MPI_INT, all.data(), 3, MPI_INT, comm);
    std::vector<RankOutcome> outcomes(static_cast<std::size_t>(size));
    for (std::size_t r = 0; r < outcomes.size(); ++r)
        outcomes[r] = {all[3 * r] != 0, fromSent({all[3 * r + 1], all[3 * r + 2]})};
    return outcomes;
}

// Removes a run's folder with the pieces in it (ranks 0 .. ranks - 1), and
// nothing else: a folder that holds anything more stays.
void removeRunFolder(const fs::path& set, int ranks) {
    std::error_code ec;
    for (int r = 0; r < ranks; ++r) fs::remove(set / pieceName(r), ec);
    fs::remove(set, ec);
}

// The run folder that the index at `index` names, read from its first
// Source attribute; empty when there is none, or it is not a run folder.
std::string setNamedBy(const fs::path& index, const std::string& stem) {
    std::ifstream in(index, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "Source=\"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    const std::size_t slash = text.find_first_of("/\\\"", from);
    if (slash == std::string::npos || text[slash] == '"') return {};
    const std::string set = text.substr(from, slash - from);
    return isRunFolderName(set, stem) ? set : std::string();
}

// Step 5, clean up (rank 0, under the folder's lock, after the commit):
// removes every run folder of this stem other than the new set's and the
// previous set's whose lock can be had at once (older sets, dead runs'
// pieces; a live run holds its own), with the pieces in it, and the index's
// temporary files that dead runs left (a live run writes its index only
// under the folder's lock, held here).
void cleanUp(const RunNames& names, const std::string& previous) {
    std::error_code ec;
    std::vector<fs::path> sets;
    std::vector<fs::path> temporaries;
    for (fs::directory_iterator it(names.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statError;
        const fs::file_status st = it->symlink_status(statError);
        if (statError) continue;
        if (fs::is_directory(st) && name != names.set && name != previous &&
            isRunFolderName(name, names.stem))
            sets.push_back(it->path());
        else if (fs::is_regular_file(st) && isIndexTemporaryName(name, names.stem))
            temporaries.push_back(it->path());
    }
    for (const fs::path& t : temporaries) fs::remove(t, ec);
    for (const fs::path& set : sets) {
        // Whether a live run holds it; let go at once, as Windows removes no
        // folder that a handle is open on. A dead run's name is never taken
        // again, and no other clean-up runs beside this one.
        if (!Lock(set, false).held()) continue;
        std::vector<fs::path> pieces;
        for (fs::directory_iterator it(set, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code statError;
            if (isPieceName(it->path().filename().string()) &&
                fs::is_regular_file(it->symlink_status(statError)) && !statError)
                pieces.push_back(it->path());
        }
        for (const fs::path& p : pieces) fs::remove(p, ec);
        fs::remove(set, ec);
    }
}

// Step 4, commit (rank 0, once every piece is written): under the lock of
// the index's folder, the index written whole beside the old one, naming
// this run's pieces, and renamed over it; then the clean-up.
std::error_code commitIndex(
    const fs::path& index, const RunNames& names, const std::vector<std::string>& sources,
    const std::function<void(std::ostream&, const std::vector<std::string>&)>& writeIndex,
    const NativeChar* registered, std::vector<std::string>& failures) {
    const Lock folderLock(names.folder, true);
    if (!folderLock.held()) {
        failures.push_back("Rank 0 could not lock " + names.folder.string());
        return folderLock.error();
    }
    FileReplacement replacement(index);
    if (!replacement.made()) {
        failures.push_back("Rank 0 could not open " + index.string());
        return replacement.error();
    }
    std::ofstream out(fs::path(replacement.temporary()), std::ios::binary);
    if (out.is_open()) writeIndex(out, sources);
    out.close();
    if (out.fail()) {
        failures.push_back("Rank 0 could not write " + index.string());
        return std::make_error_code(std::errc::io_error);
    }
    const std::string previous = setNamedBy(index, names.stem);
    // From here on an interrupt leaves the run's folder whole: once renamed,
    // the index names its pieces. Interrupted before the rename, the folder
    // is a dead run's, which the next commit removes.
    unregisterRunFolder(registered);
    if (const std::error_code ec = replacement.commit()) {
        failures.push_back("Rank 0 could not put in place " + index.string());
        return ec;
    }
    cleanUp(names, previous);
    return {};
}

// Step 6, tell: rank 0's outcome, sent to every rank.
std::error_code tell(MPI_Comm comm, std::error_code ec) {
    const SentError sent = toSent(ec);
    int pair[2] = {sent.value, sent.category};
    MPI_Bcast(pair, 2, MPI_INT, 0, comm);
    return fromSent({pair[0], pair[1]});
}

}  // namespace

SentError toSent(std::error_code ec) {
    if (!ec) return {};
    if (ec.category() == std::generic_category()) return {ec.value(), 1};
    if (ec.category() == std::system_category()) return {ec.value(), 2};
    if (ec.category() == writeErrorCategory()) return {ec.value(), 3};
    return {int(std::errc::io_error), 1};
}

std::error_code fromSent(const SentError& s) {
    if (s.category == 1) return std::error_code(s.value, std::generic_category());
    if (s.category == 2) return std::error_code(s.value, std::system_category());
    if (s.category == 3) return std::error_code(s.value, writeErrorCategory());
    return {};
}

void removeDataSet(const fs::path& index) {
    RunNames names{folderOf(index), index.stem().string(), std::string()};
    const Lock folderLock(names.folder, true);
    if (!folderLock.held()) return;
    std::error_code ignored;
    fs::remove(index, ignored);
    cleanUp(names, std::string());
}

bool isIndexTemporaryName(const std::string& name, const std::string& stem) {
    const std::string head = stem + ".pvti.";
    const std::string tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return digitGroups(name.substr(head.size(), name.size() - head.size() - tail.size()), 2);
}

bool isRunFolderName(const std::string& name, const std::string& stem) {
    if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.')
        return false;
    return digitGroups(name.substr(stem.size() + 1), 3);
}

CommitOutcome commitDataSet(
    MPI_Comm comm, const fs::path& index, const std::function<void(std::ostream&)>* writePiece,
    const std::function<void(std::ostream&, const std::vector<std::string>& sources)>& writeIndex) {
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    CommitOutcome outcome;
    RunNames names;
    std::unique_ptr<Lock> own;
    outcome.error = makeRunNames(comm, rank, index, names, own, outcome.failures);
    if (outcome.error) return outcome;

    const fs::path set = names.folder / names.set;
    // Rank 0's interrupt removes the folder with every rank's piece in it
    // until the index is renamed; a rank's own interrupt its piece while it
    // writes it. No rank removes its piece once written, as by then rank 0
    // may commit the index that names it.
    const fs::path::string_type setName = set.native();
    if (rank == 0) registerRunFolder(setName.c_str(), size);
    std::error_code written;
    if (writePiece != nullptr) {
        const fs::path::string_type piece = (set / pieceName(rank)).native();
        registerTemporary(piece.c_str());
        written = writeOwnPiece(piece, *writePiece);
        unregisterTemporary(piece.c_str());
    }
    const std::vector<RankOutcome> outcomes = agree(comm, writePiece != nullptr, written);

    std::error_code committed;
    if (rank == 0) {
        std::vector<std::string> sources(outcomes.size());
        for (std::size_t r = 0; r < outcomes.size(); ++r) {
            if (outcomes[r].piece) sources[r] = names.set + "/" + pieceName(int(r));
            if (!outcomes[r].error) continue;
            outcome.failures.push_back("Rank " + std::to_string(r) + " could not write " +
                                       (set / pieceName(int(r))).string());
            if (!committed) committed = outcomes[r].error;
        }
        if (!committed) {
            try {
                committed = commitIndex(index, names, sources, writeIndex, setName.c_str(),
                                        outcome.failures);
            } catch (const std::exception&) {
                outcome.failures.push_back("Rank 0 could not write " + index.string());
                committed = std::make_error_code(std::errc::not_enough_memory);
            }
        }
        if (committed) {
            own.reset();
            removeRunFolder(set, size);
        }
        unregisterRunFolder(setName.c_str());
    }
    outcome.error = tell(comm, committed);
    return outcome;
}

}  // namespace domain::detail
