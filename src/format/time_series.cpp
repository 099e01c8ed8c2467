#include <domain/image_data.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <utility>

#include <domain/grids.h>

#include "format/collection.h"
#include "format/grids_detail.h"

namespace domain {

using namespace detail;

namespace fs = std::filesystem;

TimeSeries::TimeSeries(fs::path pvdFile, WriteOptions writeOptions)
    : pvd(std::move(pvdFile)), options(writeOptions), seen(new detail::CollectionText) {
    opened = detail::openCollection(pvd, extension, listed, next, seen->stamp);
    if (!opened) seen->assign(listed);
}

TimeSeries::~TimeSeries() = default;

namespace {

std::error_code busy() { return std::make_error_code(std::errc::device_or_resource_busy); }

}  // namespace

std::error_code TimeSeries::write(double time, const ImageData& data) { return writeKind(time, data); }
std::error_code TimeSeries::write(double time, const RectilinearData& data) {
    return writeKind(time, data);
}
std::error_code TimeSeries::write(double time, const StructuredData& data) {
    return writeKind(time, data);
}
std::error_code TimeSeries::write(double time, const UnstructuredData& data) {
    return writeKind(time, data);
}
std::error_code TimeSeries::write(double time, const PointCloudData& data) {
    return writeKind(time, data);
}

template <typename Data>
std::error_code TimeSeries::writeKind(double time, const Data& data) {
    try {
        const std::string_view wanted = extensionOf(data);
        if (wanted != extension) {
            // A series of no steps takes the kind of its first: the .pvd is
            // read again for steps of that kind, unless it has changed since
            // it was read whole.
            if (!listed.empty()) return WriteError::gridKind;
            if (opened == std::errc::device_or_resource_busy) return opened;
            if (!opened && detail::stampOf(pvd) != seen->stamp) return opened = busy();
            extension = std::string(wanted);
            opened = detail::openCollection(pvd, extension, listed, next, seen->stamp);
            if (!opened) seen->assign(listed);
        }
        return writeStep(time, data);
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

template <typename Data>
std::error_code TimeSeries::writeStep(double time, const Data& given) {
    if (opened) return opened;
    if (!std::isfinite(time)) return WriteError::time;
    const Data data = withTimeValue(given, time);
    if (const std::error_code e = checkData(data, options.encoding)) return e;
    // Another writer's .pvd, or one changed since: nothing is touched, and
    // this series' view of the steps is no longer the file's.
    if (detail::stampOf(pvd) != seen->stamp) return opened = busy();
    const std::string stem = pvd.stem().u8string();
    const fs::path folder = pvd.parent_path();
    // The steps before this time stay: all of them but on a restart, which
    // looks for the first step at or after it.
    std::size_t kept = listed.size();
    if (!listed.empty() && !(listed.back().time < time))
        kept = std::size_t(std::lower_bound(listed.begin(), listed.end(), time,
                                            [](const Step& s, double t) { return s.time < t; }) -
                           listed.begin());
    // The number of this step's file: past the steps that stay.
    const std::uint64_t number =
        kept == listed.size()
            ? next
            : detail::nextStepNumber(
                  std::vector<Step>(listed.begin(), listed.begin() + std::ptrdiff_t(kept)), stem,
                  extension);
    // The largest number is never taken: the one after it would wrap to 0.
    if (number == UINT64_MAX) return std::make_error_code(std::errc::value_too_large);
    if (!swept) {
        detail::sweepSeriesFolder(pvd, extension, next);
        swept = true;
    }
    const auto replacing = [&](detail::FileStamp* made) {
        return detail::ReplaceOptions{options.durable, detail::Leftovers::leftToCaller, made};
    };
    // A restart: the steps at or after this time leave the collection first,
    // then their files go, so that no listed step is ever missing its file.
    if (kept < listed.size()) {
        std::vector<Step> earlier(listed.begin(), listed.begin() + std::ptrdiff_t(kept));
        detail::FileStamp made;
        const std::error_code e = seen->write(pvd, kept, replacing(&made));
        if (e && !made.exists) return e;
        seen->stamp = made;
        seen->keep(kept);
        std::vector<Step> before;
        before.swap(listed);
        listed.swap(earlier);
        next = detail::nextStepNumber(listed, stem, extension);
        for (std::size_t i = kept; i < before.size(); ++i) {
            std::error_code ignored;
            fs::remove(folder / fs::u8path(before[i].file), ignored);
        }
        if (e) return e;
    }
    Step step{time, detail::stepFileName(stem, next, extension)};
    const fs::path file = folder / fs::u8path(step.file);
    // Room for the step before its file exists, so that listing it cannot
    // run out of memory.
    if (listed.size() == listed.capacity()) listed.reserve(2 * listed.size() + 16);
    if (const std::error_code e = detail::writeFile(file, data, options, detail::Leftovers::leftToCaller))
        return e;
    // Looked at again just before the .pvd is replaced: a writer that
    // replaced it meanwhile keeps its listing.
    if (detail::stampOf(pvd) != seen->stamp) return opened = busy();
    listed.push_back(std::move(step));
    std::error_code e;
    detail::FileStamp made;
    try {
        seen->add(listed.back());
        e = seen->write(pvd, listed.size(), replacing(&made));
    } catch (const std::bad_alloc&) {
        e = std::make_error_code(std::errc::not_enough_memory);
    }
    if (made.exists) {
        // Listed: only the folder's flush may have failed.
        seen->stamp = made;
        ++next;
        return e;
    }
    if (e) {
        seen->keep(listed.size() - 1);
        listed.pop_back();
        std::error_code ignored;
        fs::remove(file, ignored);
        return e;
    }
    ++next;
    return {};
}

}  // namespace domain
