#include <domain/mpi_output.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "format/check_layout.h"
#include "format/collection.h"
#include "format/grids_detail.h"
#include "format/image_data_detail.h"
#include "parallel/parallel_image.h"
#include "parallel/parallel_kinds.h"
#include "parallel/run_marker.h"
#include "parallel/shared_image.h"

namespace domain {

using namespace detail;

namespace fs = std::filesystem;

namespace {

// A step's file of the kind: the index of a data set in pieces (.pvti,
// .pvtu, ...), or the one file (.vti, .vtu, ...).
template <typename Data>
std::string stepExtensionOf(const Data& kind, ParallelLayout layout) {
    const std::string file(extensionOf(kind));
    return layout == ParallelLayout::oneFile ? file : indexExtensionOf(file);
}

// Each kind's file, in the order of the numbers that ranks compare.
constexpr std::string_view kindFiles[5] = {".vti", ".vtr", ".vts", ".vtu", ".vtp"};

// The kind as a number that every rank compares: its place in kindFiles.
template <typename Data>
int kindNumberOf(const Data& kind) {
    return int(std::find(kindFiles, kindFiles + 5, extensionOf(kind)) - kindFiles);
}

// Every rank agrees that its block can be written, as far as can be known
// before writing (a restart comes after): image blocks all the way, with
// the one-file writer's own reasons; the other kinds as planKindStep says.
ParallelPlan planStep(MPI_Comm comm, const ImageData& block, const WriteOptions& options,
                      ParallelLayout layout, std::error_code mine, const std::string& mineSaid) {
    if (layout == ParallelLayout::oneFile) {
        const std::error_code refused = detail::sharedRefusal(comm, block, options);
        if (!mine) mine = refused;
    }
    return detail::planParallelWrite(comm, block, options, mine, mineSaid);
}
template <typename Data>
ParallelPlan planStep(MPI_Comm comm, const Data& block, const WriteOptions& options,
                      ParallelLayout layout, std::error_code mine, const std::string& mineSaid) {
    return detail::planKindStep(comm, block, options, layout, mine, mineSaid);
}

// Writes the step's data set at `file` (its index or its one file) as
// planned, with the sentence of a failure in `said` on every rank: image
// blocks through the plan, the other kinds through their writers, which
// check again. Image, unstructured and cloud pieces scan no folder: the
// series swept it once.
std::error_code writeDataSet(MPI_Comm comm, const fs::path& file, const ImageData& block,
                             const WriteOptions& options, ParallelLayout layout,
                             const ParallelPlan& plan, std::string& said) {
    if (layout == ParallelLayout::oneFile) {
        const std::error_code e =
            detail::writeSharedImage(comm, file, block, options, MPI_INFO_NULL, plan);
        if (e) said = detail::sharedFailure(comm, file, e);
        return e;
    }
    const detail::CommitOutcome outcome =
        detail::commitParallelWrite(comm, file, block, options, plan, false);
    if (outcome.error) said = detail::commitFailure(comm, file, outcome);
    return outcome.error;
}
template <typename Data>
std::error_code writeDataSet(MPI_Comm comm, const fs::path& file, const Data& block,
                             const WriteOptions& options, ParallelLayout layout,
                             const ParallelPlan&, std::string& said) {
    if (layout == ParallelLayout::oneFile)
        return writeSharedFile(comm, file, block, options, MPI_INFO_NULL, &said);
    if constexpr (std::is_same_v<Data, UnstructuredData> || std::is_same_v<Data, PointCloudData>)
        return detail::writeIndependentPieces(comm, file, block, options, &said, false);
    else
        return writeParallelFile(comm, file, block, options, &said);
}

// A step's data set beside the .pvd.
fs::path dataSetOf(const fs::path& pvd, const std::string& file) {
    return pvd.parent_path() / fs::u8path(file);
}

// Removes the data set of a step that the .pvd lists as `file` (rank 0),
// only where the series numbered it itself (<stem>_<n> beside the .pvd)
// and, in pieces, its index records a run of this library's: the files of
// another tool that began the series stay.
void removeStep(const fs::path& pvd, const std::string& file, ParallelLayout layout,
                const std::string& extension) {
    if (!detail::isOwnStepFile(file, pvd.stem().u8string(), extension)) return;
    const fs::path step = dataSetOf(pvd, file);
    std::error_code ignored;
    detail::IndexRecord r;
    if (layout == ParallelLayout::oneFile) fs::remove(step, ignored);
    else if (detail::readIndexRecord(step, r)) detail::removeDataSet(step);
}

// Which file stands at the .pvd's name: stampOf's device and file numbers
// (a rename gives a new one). {-1, -1}: none.
std::array<long long, 2> pvdStamp(const fs::path& pvd) {
    const detail::FileStamp s = detail::stampOf(pvd);
    if (!s.exists) return {-1, -1};
    return {static_cast<long long>(s.device), static_cast<long long>(s.file)};
}

// The step number of `name` if it is <stem>_<digits> followed by `rest`.
bool stepOf(const std::string& name, const std::string& stem, std::string& stepStem,
            std::uint64_t& n) {
    const std::string head = stem + "_";
    if (name.compare(0, head.size(), head) != 0) return false;
    std::size_t at = head.size();
    n = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
        const std::uint64_t digit = std::uint64_t(name[at] - '0');
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
        ++at;
    }
    if (at - head.size() < 6 || at == name.size() || name[at] != '.') return false;
    stepStem = name.substr(0, at);
    return detail::paddedNumber(n) == stepStem.substr(head.size());
}

// The leftovers of this series' dead writers, once, before its first write:
// step indexes the .pvd does not list, numbered from `next` on (a restart's
// removals or a listing cut short by a kill), with their sets, when their
// run is dead or its set gone; then run folders of any step whose run is
// dead and that its index neither names nor replaced, with their temporary
// indexes (removeRun). One scan of the folder; `extension` the indexes'.
void sweepSeries(const fs::path& pvd, const std::string& stem, const std::string& extension,
                 const std::vector<TimeSeries::Step>& listed, std::uint64_t next) {
    const fs::path folder = pvd.has_parent_path() ? pvd.parent_path() : fs::path(".");
    std::set<std::string> listedFiles;
    for (const TimeSeries::Step& s : listed) listedFiles.insert(s.file);
    std::vector<fs::path> unlisted;
    // Each a step's stem and a run id.
    std::vector<std::pair<std::string, std::string>> runs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string stepStem, id;
        std::uint64_t n = 0;
        std::error_code e;
        if (!stepOf(name, stem, stepStem, n)) continue;
        const fs::file_status st = it->symlink_status(e);
        if (e) continue;
        if (name == stepStem + extension && n >= next && !listedFiles.count(name) &&
            fs::is_regular_file(st))
            unlisted.push_back(it->path());
        else if (fs::is_directory(st) && detail::isRunFolderName(name, stepStem, &id))
            runs.emplace_back(stepStem, id);
    }
    for (const fs::path& index : unlisted) {
        detail::IndexRecord r;
        if (!detail::readIndexRecord(index, r)) continue;
        detail::RunMarker m;
        const fs::path set = folder / (index.stem().string() + "." + r.run);
        std::error_code e;
        const bool gone = !fs::exists(fs::symlink_status(set, e));
        if (gone || (detail::readMarker(set / detail::markerName, m) && detail::runIsDead(m)))
            detail::removeDataSet(index);
    }
    for (const auto& [stepStem, id] : runs) {
        const fs::path set = folder / (stepStem + "." + id);
        detail::RunMarker m;
        if (!detail::readMarker(set / detail::markerName, m) || m.id != id ||
            m.file != stepStem + extension || !detail::runIsDead(m))
            continue;
        detail::IndexRecord current;
        if (detail::readIndexRecord(folder / (stepStem + extension), current) &&
            (current.run == id || current.replaced == id))
            continue;
        detail::removeRun(folder, stepStem, id, extension);
    }
}

// The temporaries of the .pvd's replacements that dead runs left, once per
// series: its own replacements leave them to this pass, so that a step
// looks through no folder.
void sweepCollectionTemporaries(const fs::path& pvd) {
    const std::string pvdName = pvd.filename().u8string();
    detail::sweepFolder(pvd.has_parent_path() ? pvd.parent_path() : fs::path("."),
                        [&](std::string_view name) {
                            const std::size_t base = detail::temporaryBaseLength(name);
                            return base != 0 && name.substr(0, base) == pvdName
                                       ? detail::Found::temporary
                                       : detail::Found::kept;
                        });
}

}  // namespace

ParallelTimeSeries::ParallelTimeSeries(MPI_Comm communicator, fs::path pvdFile,
                                       WriteOptions writeOptions, ParallelLayout writeLayout)
    : pvd(std::move(pvdFile)),
      options(writeOptions),
      layout(writeLayout),
      extension(stepExtensionOf(ImageData{}, writeLayout)) {
    if (MPI_Comm_dup(communicator, &comm) != MPI_SUCCESS) comm = MPI_COMM_NULL;
    if (comm == MPI_COMM_NULL) return;
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    if (rank != 0) return;
    try {
        opened = detail::openCollection(pvd, extension, listed, next);
    } catch (const std::bad_alloc&) {
        opened = std::make_error_code(std::errc::not_enough_memory);
    }
    seen = pvdStamp(pvd);
}

ParallelTimeSeries::~ParallelTimeSeries() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (comm != MPI_COMM_NULL && !finalized) MPI_Comm_free(&comm);
}

std::error_code ParallelTimeSeries::write(double time, const ImageData& block) {
    return writeKind(time, block, nullptr);
}
std::error_code ParallelTimeSeries::write(double time, const ImageData& block, std::string* why) {
    return writeKind(time, block, why);
}
std::error_code ParallelTimeSeries::write(double time, const RectilinearData& block) {
    return writeKind(time, block, nullptr);
}
std::error_code ParallelTimeSeries::write(double time, const StructuredData& block) {
    return writeKind(time, block, nullptr);
}
std::error_code ParallelTimeSeries::write(double time, const UnstructuredData& block) {
    return writeKind(time, block, nullptr);
}
std::error_code ParallelTimeSeries::write(double time, const PointCloudData& block) {
    return writeKind(time, block, nullptr);
}
std::error_code ParallelTimeSeries::write(double time, const RectilinearData& block,
                                          std::string* why) {
    return writeKind(time, block, why);
}
std::error_code ParallelTimeSeries::write(double time, const StructuredData& block,
                                          std::string* why) {
    return writeKind(time, block, why);
}
std::error_code ParallelTimeSeries::write(double time, const UnstructuredData& block,
                                          std::string* why) {
    return writeKind(time, block, why);
}
std::error_code ParallelTimeSeries::write(double time, const PointCloudData& block,
                                          std::string* why) {
    return writeKind(time, block, why);
}

template <typename Data>
std::error_code ParallelTimeSeries::writeKind(double time, const Data& block, std::string* why) {
    if (why) why->clear();
    if (comm == MPI_COMM_NULL) {
        if (why) *why = "the series has no communicator: MPI_Comm_dup failed when it was made";
        return std::make_error_code(std::errc::invalid_argument);
    }
    try {
        return writeStep(time, block, why);
    } catch (const std::bad_alloc&) {
        detail::outOfMemory(comm);
    }
}

template <typename Data>
std::error_code ParallelTimeSeries::writeStep(double time, const Data& given, std::string* why) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    // Rank 0's sentence for a failure of its own that every rank was told
    // of, on every rank; said whether or not this rank asked, as it is one
    // collective and another rank may have asked.
    const auto toldBy0 = [&](std::error_code e, const auto& say) {
        if (!e) return e;
        std::string said = detail::sayAll(comm, 0, rank == 0 ? say() : std::string());
        if (why) *why = std::move(said);
        return e;
    };
    const auto saying = [&](std::error_code e, std::string said) {
        if (e && why) *why = std::move(said);
        return e;
    };
    // The .pvd replaced durable where the series is, its dead runs'
    // temporaries left to the series' one sweep.
    const auto collectionOptions = [&] {
        return detail::ReplaceOptions{options.durable, detail::Leftovers::leftToCaller, nullptr};
    };
    const std::string wanted = stepExtensionOf(given, layout);
    const int kind = kindNumberOf(given);
    // 1. Rank 0's time, kind and whether its .pvd can be continued (it is
    // the one this series last read or wrote, and lists steps of this kind),
    // to every rank. A series without steps takes the kind of its first: the
    // .pvd is read again for steps of that kind, unless it has changed.
    std::error_code refused = opened;
    std::string otherKind;
    if (rank == 0 && wanted != extension) {
        if (!listed.empty()) {
            refused = WriteError::gridKind;
            otherKind = "a step of " + wanted + " files in " + quoted(pvd) + ", a series of " +
                        extension + " files";
        } else if (opened != std::errc::device_or_resource_busy) {
            if (!opened && pvdStamp(pvd) != seen) {
                refused = opened = std::make_error_code(std::errc::device_or_resource_busy);
            } else {
                extension = wanted;
                opened = detail::openCollection(pvd, extension, listed, next);
                seen = pvdStamp(pvd);
                refused = opened;
            }
        }
    }
    if (rank == 0 && !refused && pvdStamp(pvd) != seen)
        refused = std::make_error_code(std::errc::device_or_resource_busy);
    if (rank == 0 && !refused && next == UINT64_MAX)
        refused = std::make_error_code(std::errc::value_too_large);
    const detail::SentError sentOpened = detail::toSent(refused);
    double told[4] = {time, double(sentOpened.value), double(sentOpened.category), double(kind)};
    MPI_Bcast(told, 4, MPI_DOUBLE, 0, comm);
    if (const std::error_code e = detail::fromSent({int(told[1]), int(told[2])}))
        return toldBy0(e, [&] {
            return e == WriteError::gridKind ? otherKind : collectionFailure(pvd, extension, e);
        });
    // Blocks of different kinds take different collectives: the lowest rank
    // whose kind is not rank 0's says so, before any of them.
    int size = 0;
    MPI_Comm_size(comm, &size);
    const int otherRank = int(told[3]) == kind ? size : rank;
    int firstOther = size;
    MPI_Allreduce(&otherRank, &firstOther, 1, MPI_INT, MPI_MIN, comm);
    if (firstOther < size) {
        std::string said;
        if (rank == firstOther) {
            said = "ranks 0 and " + std::to_string(rank) + " disagree on the step's kind: " +
                   std::string(kindFiles[int(told[3])]) + " and " +
                   std::string(extensionOf(given)) + " files";
        }
        said = detail::sayAll(comm, firstOther, said);
        if (why) *why = std::move(said);
        return WriteError::gridKind;
    }
    if (!std::isfinite(told[0])) {
        if (why) *why = "time " + shortest(told[0]) + " (rank 0's): not finite";
        return WriteError::time;
    }
    const bool sameTime = std::memcmp(&told[0], &time, sizeof time) == 0;

    // 2. Every rank agrees that the blocks, each with the time as its field
    // data TimeValue, can be written.
    // The given block where the copy runs out of memory: refused unread.
    std::optional<Data> timed;
    std::error_code mine = sameTime ? std::error_code() : WriteError::time;
    const std::string mineSaid =
        sameTime ? std::string()
                 : "ranks 0 and " + std::to_string(rank) + " disagree on the time: " +
                       shortest(told[0]) + " and " + shortest(time);
    try {
        timed.emplace(withTimeValue(given, told[0]));
    } catch (const std::bad_alloc&) {
        mine = std::make_error_code(std::errc::not_enough_memory);
    }
    const Data& block = timed ? *timed : given;
    const detail::ParallelPlan plan =
        planStep(comm, block, options, layout, mine,
                 mine == WriteError::time ? mineSaid : std::string());
    if (plan.error) {
        if (why) *why = plan.message;
        return plan.error;
    }

    // 3. A restart: rank 0 drops the steps at or after this time from the
    // .pvd, then removes their data sets, so that no listed step is ever
    // missing its files. Before the series' first step, the leftovers of
    // its dead writers go.
    const std::string stem = pvd.stem().u8string();
    std::error_code restarted;
    if (rank == 0) {
        try {
            std::size_t kept = 0;
            while (kept < listed.size() && listed[kept].time < time) ++kept;
            if (kept < listed.size()) {
                std::vector<TimeSeries::Step> earlier(listed.begin(),
                                                      listed.begin() + std::ptrdiff_t(kept));
                restarted = detail::writeCollection(pvd, earlier, collectionOptions());
                if (!restarted) {
                    seen = pvdStamp(pvd);
                    std::vector<TimeSeries::Step> before;
                    before.swap(listed);
                    listed.swap(earlier);
                    next = detail::nextStepNumber(listed, stem, extension);
                    for (std::size_t i = kept; i < before.size(); ++i)
                        removeStep(pvd, before[i].file, layout, extension);
                }
            }
            if (!restarted && !swept) {
                swept = true;
                if (layout == ParallelLayout::pieces)
                    sweepSeries(pvd, stem, extension, listed, next);
                sweepCollectionTemporaries(pvd);
            }
            // Room for the step, so that listing it cannot run out of memory.
            listed.reserve(listed.size() + 1);
        } catch (const std::bad_alloc&) {
            restarted = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    if (const std::error_code e = detail::tellAll(comm, restarted))
        return toldBy0(e, [&] { return fileFailure(pvd, "dropping the steps of a restart", e); });

    // 4. The step's data set, numbered by rank 0.
    unsigned long long number = next;
    MPI_Bcast(&number, 1, MPI_UNSIGNED_LONG_LONG, 0, comm);
    const std::string file = detail::stepFileName(stem, number, wanted);
    const fs::path index = dataSetOf(pvd, file);
    std::string failed;
    if (const std::error_code e = writeDataSet(comm, index, block, options, layout, plan, failed))
        return saying(e, std::move(failed));

    // 5. Rank 0 lists it in the .pvd, or removes it again.
    std::error_code listedError;
    if (rank == 0) {
        try {
            listed.push_back(TimeSeries::Step{time, file});
            listedError = detail::writeCollection(pvd, listed, collectionOptions());
        } catch (const std::bad_alloc&) {
            listedError = std::make_error_code(std::errc::not_enough_memory);
        }
        if (listedError) {
            if (!listed.empty() && listed.back().file == file) listed.pop_back();
            removeStep(pvd, file, layout, extension);
        } else {
            seen = pvdStamp(pvd);
            ++next;
        }
    }
    const std::error_code e = detail::tellAll(comm, listedError);
    return toldBy0(e, [&] { return fileFailure(pvd, "listing the step in it", e); });
}

}  // namespace domain
