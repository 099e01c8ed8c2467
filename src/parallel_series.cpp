#include <domain/mpi_output.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "collection.h"
#include "parallel_image.h"

namespace domain {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stepExtension = ".pvti";

std::error_code invalid() { return std::make_error_code(std::errc::invalid_argument); }

// Rank 0's error, sent to every rank.
std::error_code tellAll(MPI_Comm comm, std::error_code ec) {
    const detail::SentError sent = detail::toSent(ec);
    int pair[2] = {sent.value, sent.category};
    MPI_Bcast(pair, 2, MPI_INT, 0, comm);
    return detail::fromSent({pair[0], pair[1]});
}

// A step's data set beside the .pvd.
fs::path dataSetOf(const fs::path& pvd, const std::string& file) {
    return pvd.parent_path() / fs::u8path(file);
}

}  // namespace

ParallelTimeSeries::ParallelTimeSeries(MPI_Comm communicator, fs::path pvdFile,
                                       WriteOptions writeOptions)
    : comm(communicator), pvd(std::move(pvdFile)), options(writeOptions) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    if (rank != 0) return;
    try {
        opened = detail::openCollection(pvd, stepExtension, listed, next);
    } catch (const std::bad_alloc&) {
        opened = std::make_error_code(std::errc::not_enough_memory);
    }
}

std::error_code ParallelTimeSeries::write(double time, const ImageData& block) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    // 1. Rank 0's time and whether its .pvd can be continued, to every rank.
    const detail::SentError sentOpened = detail::toSent(opened);
    double told[3] = {time, double(sentOpened.value), double(sentOpened.category)};
    MPI_Bcast(told, 3, MPI_DOUBLE, 0, comm);
    if (const std::error_code e = detail::fromSent({int(told[1]), int(told[2])})) return e;
    if (!std::isfinite(told[0])) return invalid();
    const bool sameTime = std::memcmp(&told[0], &time, sizeof time) == 0;

    // 2. Every rank agrees that the blocks can be written.
    const detail::ParallelPlan plan =
        detail::planParallelWrite(comm, block, options, sameTime ? std::error_code() : invalid());
    if (plan.error) return plan.error;

    // 3. A restart: rank 0 drops the steps at or after this time from the
    // .pvd, then removes their data sets, so that no listed step is ever
    // missing its files.
    const std::string stem = pvd.stem().u8string();
    std::error_code restarted;
    if (rank == 0) {
        try {
            std::size_t kept = 0;
            while (kept < listed.size() && listed[kept].time < time) ++kept;
            if (kept < listed.size()) {
                std::vector<TimeSeries::Step> earlier(listed.begin(),
                                                      listed.begin() + std::ptrdiff_t(kept));
                restarted = detail::writeCollection(pvd, earlier);
                if (!restarted) {
                    std::vector<TimeSeries::Step> before;
                    before.swap(listed);
                    listed.swap(earlier);
                    next = detail::nextStepNumber(listed, stem, stepExtension);
                    for (std::size_t i = kept; i < before.size(); ++i)
                        detail::removeDataSet(dataSetOf(pvd, before[i].file));
                }
            }
            // Room for the step, so that listing it cannot run out of memory.
            listed.reserve(listed.size() + 1);
        } catch (const std::bad_alloc&) {
            restarted = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    if (const std::error_code e = tellAll(comm, restarted)) return e;

    // 4. The step's data set, numbered by rank 0.
    unsigned long long number = next;
    MPI_Bcast(&number, 1, MPI_UNSIGNED_LONG_LONG, 0, comm);
    const std::string file = detail::stepFileName(stem, number, stepExtension);
    const fs::path index = dataSetOf(pvd, file);
    const detail::CommitOutcome committed =
        detail::commitParallelWrite(comm, index, block, options, plan);
    if (committed.error) return committed.error;

    // 5. Rank 0 lists it in the .pvd, or removes it again.
    std::error_code listedError;
    if (rank == 0) {
        try {
            listed.push_back(TimeSeries::Step{time, file});
            listedError = detail::writeCollection(pvd, listed);
        } catch (const std::bad_alloc&) {
            listedError = std::make_error_code(std::errc::not_enough_memory);
        }
        if (listedError) {
            if (!listed.empty() && listed.back().file == file) listed.pop_back();
            detail::removeDataSet(index);
        } else {
            ++next;
        }
    }
    return tellAll(comm, listedError);
}

}  // namespace domain
