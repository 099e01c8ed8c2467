#include "parallel/parallel_commit.h"

#include <domain/error.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <fstream>
#include <new>
#include <utility>

#include "files/interrupt_registry.h"
#include "files/platform.h"
#include "files/read_file.h"
#include "parallel/run_marker.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace domain::detail {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// What stands at the index's name and cannot be replaced: a folder.
std::error_code unreplaceable(const fs::path& index) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(index, ec)))
        return std::make_error_code(std::errc::is_a_directory);
    return {};
}
#else
// What stands at the index's name and is not replaced: a folder, and a
// character or block device (a rename would take a device's name from the
// system). A FIFO, a socket or a link (to anything) is replaced.
std::error_code unreplaceable(const fs::path& index) {
    struct stat st;
    if (lstat(index.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return std::make_error_code(std::errc::operation_not_permitted);
    return {};
}
#endif

// The folder that holds the index and the sets' folders.
fs::path folderOf(const fs::path& index) {
    return index.has_parent_path() ? index.parent_path() : fs::path(".");
}

// The pieces' extensions of the kinds a data set can be of.
const char* const pieceExtensions[5] = {".vti", ".vtr", ".vts", ".vtu", ".vtp"};

// A piece's name within its run's folder, its extension the data set's kind's.
std::string pieceName(int rank, const std::string& extension) {
    return "piece_" + std::to_string(rank) + extension;
}

// Whether `name` is a piece's name, piece_<digits> and a kind's extension.
bool isPieceName(const std::string& name) {
    const std::string head = "piece_";
    for (const char* extension : pieceExtensions) {
        const std::string tail = extension;
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        bool digits = true;
        for (std::size_t i = head.size(); i < name.size() - tail.size(); ++i)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits) return true;
    }
    return false;
}

// Whether `extension` is an index's of a kind: .pvti, .pvtr, .pvts, .pvtu, .pvtp.
bool isIndexExtension(const std::string& extension) {
    for (const char* piece : pieceExtensions)
        if (extension == indexExtensionOf(piece)) return true;
    return false;
}

// `name` is <head><run id><tail>: the id, or empty.
std::string idBetween(const std::string& name, const std::string& head, const std::string& tail) {
    if (name.size() != head.size() + 32 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    const std::string id = name.substr(head.size(), 32);
    return isRunId(id) ? id : std::string();
}

// The index's own name, which its runs' markers give.
std::string indexName(const std::string& stem, const std::string& extension) {
    return stem + extension;
}

// The most an index's record takes at its start.
constexpr std::size_t recordRoom = 256;

// The names of one run's data set. Every rank holds the same.
struct RunNames {
    fs::path folder;   // the index's folder
    std::string stem;  // the index's name without its extension
    std::string extension;  // the index's extension, .pvti for image data
    std::string pieceExtension;  // the pieces', .vti for image data
    std::string id;    // the run id
    fs::path set() const { return folder / (stem + "." + id); }
    fs::path marker() const { return set() / markerName; }
    fs::path temporary() const {
        return folder / (indexName(stem, extension) + "." + id + ".tmp");
    }
};

// Writes `text` to the new file `file` whole; its reason where it cannot.
std::error_code writeNew(const fs::path& file, const std::string& text, bool durable) {
    if (const std::error_code ec = createNew(file.c_str())) return ec;
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (out.fail()) return std::make_error_code(std::errc::io_error);
    return durable ? syncFile(file) : std::error_code();
}

// Step 1 on rank 0: the index's name checked, what stands at it too, a new
// run id, its folder made (an exclusive mkdir: a taken name is tried again
// with a new id) and its marker written in it (made new).
std::error_code makeRunFolder(const fs::path& index, RunNames& names, bool durable,
                              std::vector<std::string>& failures) {
    names.folder = folderOf(index);
    names.stem = index.stem().string();
    if (index.extension() != names.extension || names.stem.empty()) {
        failures.push_back("Rank 0 cannot write a data set to " + index.string() +
                           ": its name must end in " + names.extension);
        return WriteError::fileName;
    }
    if (const std::error_code ec = unreplaceable(index)) {
        failures.push_back("Rank 0 cannot replace what stands at " + index.string());
        return ec;
    }
    std::error_code ec;
    bool made = false;
    try {
        for (int tries = 0; tries < 10 && !made; ++tries) {
            names.id = makeRunId();
            const std::string text =
                markerText(thisProcessMarker(indexName(names.stem, names.extension), names.id));
            // Anything at the name, a folder, a file or a link, is taken.
            made = fs::create_directory(names.set(), ec);
            if (!made && (!ec || ec == std::errc::file_exists)) {
                ec.clear();
                continue;
            }
            if (made) ec = writeNew(names.marker(), text, durable);
            // The new folder taken for an empty leftover by another run's
            // clean-up: a new id.
            if (made && ec == std::errc::no_such_file_or_directory) {
                made = false;
                ec.clear();
                continue;
            }
            break;
        }
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    if (made && !ec) return {};
    if (made) {
        // No folder without its marker stays.
        std::error_code ignored;
        fs::remove(names.marker(), ignored);
        fs::remove(names.set(), ignored);
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    try {
        failures.push_back("Rank 0 could not make " + names.set().string());
    } catch (const std::bad_alloc&) {
    }
    return ec;
}

// Step 1, make this run's names: rank 0 makes the run's folder and sends its
// id, or its failure, to every rank.
std::error_code makeRunNames(MPI_Comm comm, int rank, const fs::path& index, RunNames& names,
                             bool durable, std::vector<std::string>& failures) {
    std::error_code ec;
    names.extension = indexExtensionOf(names.pieceExtension);
    if (rank == 0) ec = makeRunFolder(index, names, durable, failures);
    const SentError sent = toSent(ec);
    int head[2] = {sent.value, sent.category};
    char id[32] = {};
    if (rank == 0 && names.id.size() == sizeof id) std::memcpy(id, names.id.data(), sizeof id);
    MPI_Bcast(head, 2, MPI_INT, 0, comm);
    MPI_Bcast(id, int(sizeof id), MPI_CHAR, 0, comm);
    if (rank != 0) {
        names.folder = folderOf(index);
        names.stem = index.stem().string();
        names.id.assign(id, sizeof id);
    }
    return fromSent({head[0], head[1]});
}

// Step 2, write: this rank's piece, made new in the run's folder, written,
// closed and checked, and with `durable` flushed.
std::error_code writeOwnPiece(const fs::path& piece,
                              const std::function<void(std::ostream&)>& write, bool durable) {
    if (const std::error_code ec = createNew(piece.c_str())) return ec;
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
    return durable ? syncFile(piece) : std::error_code();
}

// What a rank did in step 2: whether it has a piece and how writing it went.
struct RankOutcome {
    bool piece = false;
    std::error_code error;
};

// Step 3, agree: one collective gives every rank every rank's outcome.
// `all` is allocated by the caller before the first collective.
std::vector<RankOutcome> agree(MPI_Comm comm, bool piece, std::error_code error,
                               std::vector<int>& all) {
    const SentError sent = toSent(error);
    int mine[3] = {piece ? 1 : 0, sent.value, sent.category};
    MPI_Allgather(mine, 3, MPI_INT, all.data(), 3, MPI_INT, comm);
    std::vector<RankOutcome> outcomes(all.size() / 3);
    for (std::size_t r = 0; r < outcomes.size(); ++r)
        outcomes[r] = {all[3 * r] != 0, fromSent({all[3 * r + 1], all[3 * r + 2]})};
    return outcomes;
}

// Whether `m` is the marker of run `id` of index <stem><extension>.
bool markerNames(const RunMarker& m, const std::string& stem, const std::string& id,
                 const std::string& extension) {
    return m.id == id && m.file == indexName(stem, extension);
}

// Removes a run's folder: its pieces, its marker and the folder, and nothing
// else (a folder that holds anything more stays).
void removeRunFolder(const fs::path& set) {
    std::error_code ec;
    std::vector<fs::path> pieces;
    for (fs::directory_iterator it(set, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        if (isPieceName(it->path().filename().string()) &&
            fs::is_regular_file(it->symlink_status(statError)) && !statError)
            pieces.push_back(it->path());
    }
    for (const fs::path& p : pieces) fs::remove(p, ec);
    fs::remove(set / markerName, ec);
    fs::remove(set, ec);
}

// Step 4, commit (rank 0, once every piece is written): the index written
// whole under the run's temporary name, recording its run and the one it
// replaces, and renamed over `index`. `replaced` receives the replaced
// index's record, `renamed` whether the rename was made (a flush after it
// can still fail).
std::error_code commitIndex(
    const fs::path& index, const RunNames& names, const std::vector<std::string>& sources,
    const std::function<void(std::ostream&, const std::vector<std::string>&)>& writeIndex,
    bool durable, IndexRecord& replaced, bool& renamed, std::vector<std::string>& failures) {
    if (!readIndexRecord(index, replaced)) replaced = IndexRecord();
    const fs::path temporary = names.temporary();
    if (const std::error_code ec = createNew(temporary.c_str(), index.c_str())) {
        failures.push_back("Rank 0 could not open " + index.string());
        return ec;
    }
    const fs::path::string_type temporaryName = temporary.native();
    registerTemporary(temporaryName.c_str());
    // However the write ends (an error, or an exception from writeIndex or
    // an allocation), a temporary index that was not renamed goes.
    struct Unregister {
        const NativeChar* name;
        const fs::path& file;
        const bool& renamed;
        ~Unregister() {
            unregisterTemporary(name);
            std::error_code ignored;
            if (!renamed) fs::remove(file, ignored);
        }
    } unregister{temporaryName.c_str(), temporary, renamed};
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary);
        if (out.is_open()) {
            out << recordComment(IndexRecord{names.id, replaced.run});
            writeIndex(out, sources);
        }
        out.close();
        if (out.fail()) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec && durable) {
        for (const fs::path& f : {temporary, names.marker()})
            if (!ec) ec = syncFile(f);
        if (!ec) ec = syncFolder(names.set());
        if (!ec) ec = syncFolder(names.folder);
    }
    if (ec) {
        failures.push_back("Rank 0 could not write " + index.string());
        return ec;
    }
    // The last look before the rename: this run's marker and every piece
    // the index names are still there (a rival that took this run for a
    // dead one's would have removed them), else no index names them.
    for (std::size_t r = 0; r <= sources.size() && !ec; ++r) {
        const fs::path file = r == sources.size() ? names.marker() : names.folder / sources[r];
        if (r < sources.size() && sources[r].empty()) continue;
        std::error_code e;
        if (!fs::is_regular_file(fs::symlink_status(file, e))) {
            failures.push_back("Rank 0 found " + file.string() + " gone before putting " +
                               index.string() + " in place: another process removed this run's files");
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        }
    }
    if (ec) return ec;
    if ((ec = moveOver(temporary.c_str(), index.c_str()))) {
        failures.push_back("Rank 0 could not put in place " + index.string());
        return ec;
    }
    renamed = true;
    if (durable && (ec = syncFolder(names.folder)))
        failures.push_back("Rank 0 could not flush " + names.folder.string() + " after " +
                           index.string() + " was put in place");
    return ec;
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

std::error_code tellAll(MPI_Comm comm, std::error_code ec) {
    const SentError sent = toSent(ec);
    int pair[2] = {sent.value, sent.category};
    MPI_Bcast(pair, 2, MPI_INT, 0, comm);
    return fromSent({pair[0], pair[1]});
}

void outOfMemory(MPI_Comm comm) noexcept {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    std::fprintf(stderr, "Rank %d ran out of memory while writing a parallel data set\n", rank);
    std::fflush(stderr);
    MPI_Abort(comm, 1);
    std::abort();
}

std::string recordComment(const IndexRecord& r) {
    return "<!-- domain data set run " + r.run + " replaces " +
           (r.replaced.empty() ? std::string("none") : r.replaced) + " -->\n";
}

bool readIndexRecord(const fs::path& index, IndexRecord& r) {
    std::string head;
    if (readRegularHead(index, recordRoom, head)) return false;
    const std::string start = "<!-- domain data set run ";
    const std::string middle = " replaces ";
    if (head.compare(0, start.size(), start) != 0) return false;
    const std::string run = head.substr(start.size(), 32);
    const std::size_t after = start.size() + 32;
    if (!isRunId(run) || head.compare(after, middle.size(), middle) != 0) return false;
    std::string replaced = head.substr(after + middle.size(), 32);
    if (replaced.compare(0, 4, "none") == 0) replaced.clear();
    else if (!isRunId(replaced)) return false;
    r = IndexRecord{run, replaced};
    return true;
}

bool isIndexTemporaryName(const std::string& name, const std::string& stem, std::string* id,
                          const std::string& extension) {
    const std::string found = idBetween(name, indexName(stem, extension) + ".", ".tmp");
    if (id != nullptr) *id = found;
    return !found.empty();
}

bool isRunFolderName(const std::string& name, const std::string& stem, std::string* id) {
    const std::string found = idBetween(name, stem + ".", "");
    if (id != nullptr) *id = found;
    return !found.empty();
}

void removeRun(const fs::path& folder, const std::string& stem, const std::string& id,
               const std::string& extension) {
    if (!isRunId(id)) return;
    const fs::path set = folder / (stem + "." + id);
    std::error_code ec;
    RunMarker m;
    // Only a real folder (not a link to one) holding this run's marker, and
    // its temporary index only where its own first line names the run.
    if (!fs::is_directory(fs::symlink_status(set, ec)) || !readMarker(set / markerName, m) ||
        !markerNames(m, stem, id, extension))
        return;
    const fs::path temporary = folder / (indexName(stem, extension) + "." + id + ".tmp");
    IndexRecord r;
    if (readIndexRecord(temporary, r) && r.run == id) fs::remove(temporary, ec);
    removeRunFolder(set);
}

void removeDeadRuns(const fs::path& folder, const std::string& stem, const std::string& keep,
                    const std::string& extension) {
    std::error_code ec;
    std::vector<std::string> dead;
    std::vector<std::string> kept;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string id;
        std::error_code statError;
        const fs::file_status st = it->symlink_status(statError);
        if (statError) continue;
        // Only what a marker of a dead run proves this library made: an
        // empty folder or a temporary index without its run's marker stays.
        if (fs::is_directory(st) && isRunFolderName(name, stem, &id) && id != keep) {
            RunMarker m;
            if (readMarker(it->path() / markerName, m) && markerNames(m, stem, id, extension) &&
                runIsDead(m))
                dead.push_back(id);
        } else if (fs::is_regular_file(st) &&
                   isRunFolderName(name.substr(0, name.size() - std::min(name.size(),
                                                                         std::strlen(markerName))),
                                   stem, &id) &&
                   name.size() > std::strlen(markerName) &&
                   name.compare(name.size() - std::strlen(markerName), std::string::npos,
                                markerName) == 0) {
            // A marker that an interrupt handler, cut short, left beside its
            // folder.
            kept.push_back(id);
        }
    }
    for (const std::string& id : kept) {
        const fs::path set = folder / (stem + "." + id);
        const fs::path beside = folder / (stem + "." + id + markerName);
        std::error_code e;
        RunMarker m;
        // Only a marker of this run is put back or removed.
        if (!readMarker(beside, m) || !markerNames(m, stem, id, extension)) continue;
        if (fs::is_directory(fs::symlink_status(set, e)) && !fs::exists(set / markerName, e)) {
            fs::rename(beside, set / markerName, e);
            if (!e && readMarker(set / markerName, m) && markerNames(m, stem, id, extension) &&
                runIsDead(m))
                dead.push_back(id);
        } else {
            fs::remove(beside, e);
        }
    }
    // The set the index now at the name names, and the one it replaced,
    // stay, whoever wrote them: a dead run may be the last to have renamed.
    IndexRecord current;
    if (!dead.empty() && !readIndexRecord(folder / indexName(stem, extension), current))
        current = {};
    for (const std::string& id : dead)
        if (id != current.run && id != current.replaced) removeRun(folder, stem, id, extension);
}

int removeRunsOlderThan(const fs::path& folder, long long seconds) {
    if (seconds < 0) return -1;
    std::error_code ec;
    // Ages in whole seconds, so that no age given, up to the largest, is
    // ever converted to the clock's finer unit (which would overflow).
    const auto secondsOf = [](fs::file_time_type t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    const long long now = secondsOf(fs::file_time_type::clock::now());
    // Each old run's index: its name and its run.
    std::vector<std::pair<std::string, std::string>> old;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!fs::is_directory(it->symlink_status(e)) || e) continue;
        RunMarker m;
        const fs::path marker = it->path() / markerName;
        if (!readMarker(marker, m)) continue;
        const std::string stem = fs::path(m.file).stem().string();
        if (!isIndexExtension(fs::path(m.file).extension().string()) ||
            it->path().filename().string() != stem + "." + m.id)
            continue;
        const auto changed = fs::last_write_time(marker, e);
        if (e || now - secondsOf(changed) < seconds) continue;
        // Whatever its age, a run that this host knows alive stays.
        if (runLiveness(m) == Liveness::alive) continue;
        old.emplace_back(m.file, m.id);
    }
    int removed = 0;
    for (const auto& [file, id] : old) {
        IndexRecord current;
        if (readIndexRecord(folder / file, current) &&
            (current.run == id || current.replaced == id))
            continue;
        const fs::path index(file);
        removeRun(folder, index.stem().string(), id, index.extension().string());
        ++removed;
    }
    return removed;
}

void removeDataSet(const fs::path& index) {
    const fs::path folder = folderOf(index);
    const std::string stem = index.stem().string();
    const std::string extension = index.extension().string();
    IndexRecord r;
    const bool recorded = readIndexRecord(index, r);
    std::error_code ignored;
    fs::remove(index, ignored);
    if (recorded) {
        removeRun(folder, stem, r.run, extension);
        removeRun(folder, stem, r.replaced, extension);
    }
    removeDeadRuns(folder, stem, std::string(), extension);
}

CommitOutcome commitDataSet(
    MPI_Comm comm, const fs::path& index, const std::function<void(std::ostream&)>* writePiece,
    const std::function<void(std::ostream&, const std::vector<std::string>& sources)>& writeIndex,
    const CommitOptions& options) {
    try {
        int rank = 0;
        int size = 0;
        MPI_Comm_rank(comm, &rank);
        MPI_Comm_size(comm, &size);
        CommitOutcome outcome;
        RunNames names;
        names.pieceExtension = options.pieceExtension;
        // Everything the collectives below fill, before the first of them.
        std::vector<int> gathered(3 * static_cast<std::size_t>(size));
        outcome.failures.reserve(static_cast<std::size_t>(size) + 4);
        outcome.error = makeRunNames(comm, rank, index, names, options.durable, outcome.failures);
        if (outcome.error) return outcome;

        const fs::path set = names.set();
        // Rank 0's interrupt removes the folder with every rank's piece and
        // the marker in it until the index is renamed; a rank's own
        // interrupt its piece while it writes it. No rank removes its piece
        // once written, as by then rank 0 may commit the index that names it.
        const fs::path::string_type setName = set.native();
        if (rank == 0) registerRunFolder(setName.c_str(), size);
        std::error_code written;
        if (writePiece != nullptr) {
            try {
                const fs::path::string_type piece = (set / pieceName(rank, names.pieceExtension)).native();
                registerTemporary(piece.c_str());
                written = writeOwnPiece(piece, *writePiece, options.durable);
                unregisterTemporary(piece.c_str());
            } catch (const std::bad_alloc&) {
                written = std::make_error_code(std::errc::not_enough_memory);
            }
        }
        const std::vector<RankOutcome> outcomes =
            agree(comm, writePiece != nullptr, written, gathered);

        std::error_code committed;
        IndexRecord replaced;
        bool renamed = false;
        if (rank == 0) {
            std::vector<std::string> sources(outcomes.size());
            for (std::size_t r = 0; r < outcomes.size(); ++r) {
                if (outcomes[r].piece) sources[r] = set.filename().string() + "/" + pieceName(int(r), names.pieceExtension);
                if (!outcomes[r].error) continue;
                outcome.failures.push_back("Rank " + std::to_string(r) + " could not write " +
                                           (set / pieceName(int(r), names.pieceExtension)).string());
                if (!committed) committed = outcomes[r].error;
            }
            if (!committed) {
                // From here on an interrupt leaves the run's folder whole:
                // once renamed, the index names its pieces. Interrupted
                // before the rename, the folder is a dead run's, which a
                // later commit's sweep removes.
                unregisterRunFolder(setName.c_str());
                try {
                    committed = commitIndex(index, names, sources, writeIndex, options.durable,
                                            replaced, renamed, outcome.failures);
                } catch (const std::exception&) {
                    outcome.failures.push_back("Rank 0 could not write " + index.string());
                    committed = std::make_error_code(std::errc::not_enough_memory);
                }
                // A flush that failed after the rename leaves the new set
                // standing, named by the index.
                if (committed && !renamed) removeRunFolder(set);
            } else {
                removeRunFolder(set);
            }
            unregisterRunFolder(setName.c_str());
        }
        // Step 5, tell: rank 0's outcome, sent to every rank.
        outcome.error = tellAll(comm, committed);
        // Step 6, clean up, once every rank has the outcome: the set two
        // commits back, then the dead runs' leftovers.
        // Tidying only: memory that runs out here leaves the leftovers to a
        // later commit, never the outcome changed.
        if (rank == 0 && renamed) {
            try {
                removeRun(names.folder, names.stem, replaced.replaced, names.extension);
                if (options.sweep)
                    removeDeadRuns(names.folder, names.stem, names.id, names.extension);
            } catch (const std::bad_alloc&) {
            }
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        outOfMemory(comm);
    }
}

}  // namespace domain::detail
