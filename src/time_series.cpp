/*
 * Writes each step of a series to a numbered file of its own and keeps a collection file that
 * lists them by time. A write checks its input, drops the listed steps that the new time replaces,
 * writes the step's file, then the collection. The list and next number in memory follow the
 * collection on disk, and an error from opening it fails every later write.
 */
#include <domain/image_data.h>

#include <cmath>
#include <new>
#include <string_view>
#include <utility>

#include "collection.h"
#include "image_data_detail.h"

namespace domain {

namespace fs = std::filesystem;

namespace {

std::error_code invalid() { return std::make_error_code(std::errc::invalid_argument); }

constexpr std::string_view stepExtension = ".vti";

}  // namespace

TimeSeries::TimeSeries(fs::path pvdFile, WriteOptions writeOptions)
    : pvd(std::move(pvdFile)), options(writeOptions) {
    opened = detail::openCollection(pvd, stepExtension, listed, next);
}

std::error_code TimeSeries::write(double time, const ImageData& data) {
    try {
        return writeStep(time, data);
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

std::error_code TimeSeries::writeStep(double time, const ImageData& data) {
    if (opened) return opened;
    // A NaN compares false with every listed time, so kept would stay 0 and the whole series would
    // be dropped.
    if (!std::isfinite(time)) return invalid();
    if (const std::error_code e = checkImageData(data, options.encoding)) return e;
    const std::string stem = pvd.stem().u8string();
    const fs::path folder = pvd.parent_path();
    // A restart: the steps at or after this time leave the collection first,
    // then their files go, so that no listed step is ever missing its file.
    std::size_t kept = 0;
    while (kept < listed.size() && listed[kept].time < time) ++kept;
    // With steps at 0, 1 and 2, a write at 1 keeps one step and drops two.
    if (kept < listed.size()) {
        std::vector<Step> earlier(listed.begin(), listed.begin() + std::ptrdiff_t(kept));
        if (const std::error_code e = detail::writeCollection(pvd, earlier)) return e;
        std::vector<Step> before;
        // Swaps allocate nothing, so the list matches the collection just written.
        before.swap(listed);
        listed.swap(earlier);
        next = detail::nextStepNumber(listed, stem, stepExtension);
        for (std::size_t i = kept; i < before.size(); ++i) {
            std::error_code ignored;
            fs::remove(folder / fs::u8path(before[i].file), ignored);
        }
    }
    Step step{time, detail::stepFileName(stem, next, stepExtension)};
    const fs::path file = folder / fs::u8path(step.file);
    // Room for the step before its file exists, so that listing it cannot
    // run out of memory.
    listed.reserve(listed.size() + 1);
    if (const std::error_code e = writeImageFile(file, data, options)) return e;
    listed.push_back(std::move(step));
    std::error_code e;
    // Caught here, not in write(), so that the rollback below still runs.
    try {
        e = detail::writeCollection(pvd, listed);
    } catch (const std::bad_alloc&) {
        e = std::make_error_code(std::errc::not_enough_memory);
    }
    if (e) {
        listed.pop_back();
        std::error_code ignored;
        fs::remove(file, ignored);
        return e;
    }
    ++next;
    return {};
}

}  // namespace domain
