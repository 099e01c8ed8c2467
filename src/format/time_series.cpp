#include <domain/image_data.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <utility>

#include <domain/grids.h>

#include "format/check_layout.h"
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

// Returns e, first putting the sentence say() makes into *why where asked.
template <typename Say>
std::error_code said(std::error_code e, std::string* why, Say say) {
    if (e && why) *why = say();
    return e;
}

}  // namespace

std::string detail::collectionFailure(const fs::path& pvd, std::string_view extension,
                                      std::error_code e) {
    if (e == WriteError::collection)
        return quoted(pvd) +
               " is not a collection that a series can continue: not VTK's collection format, "
               "or listing parts, groups, times that do not increase, a file twice, or one "
               "outside its folder or not a " +
               std::string(extension);
    if (e == std::errc::device_or_resource_busy)
        return quoted(pvd) +
               " was replaced or changed by another writer since this series last read or "
               "wrote it";
    if (e == std::errc::value_too_large)
        return quoted(pvd) +
               ": the next step's number would pass the largest, 18446744073709551614";
    return fileFailure(pvd, "reading it", e);
}

std::error_code TimeSeries::write(double time, const ImageData& data) {
    return write(time, data, nullptr);
}

std::error_code TimeSeries::write(double time, const ImageData& data, std::string* why) {
    return writeKind(time, data, why);
}
std::error_code TimeSeries::write(double time, const RectilinearData& data) {
    return writeKind(time, data, nullptr);
}
std::error_code TimeSeries::write(double time, const StructuredData& data) {
    return writeKind(time, data, nullptr);
}
std::error_code TimeSeries::write(double time, const UnstructuredData& data) {
    return writeKind(time, data, nullptr);
}
std::error_code TimeSeries::write(double time, const PointCloudData& data) {
    return writeKind(time, data, nullptr);
}

template <typename Data>
std::error_code TimeSeries::writeKind(double time, const Data& data, std::string* why) {
    if (why) why->clear();
    try {
        const std::string_view wanted = extensionOf(data);
        if (wanted != extension) {
            // A series of no steps takes the kind of its first: the .pvd is
            // read again for steps of that kind, unless it has changed since
            // it was read whole.
            if (!listed.empty())
                return said(WriteError::gridKind, why, [&] {
                    return "a step of " + std::string(wanted) + " files in " + quoted(pvd) +
                           ", a series of " + extension + " files";
                });
            if (opened == std::errc::device_or_resource_busy)
                return said(opened, why, [&] { return collectionFailure(pvd, extension, opened); });
            if (!opened && detail::stampOf(pvd) != seen->stamp) {
                opened = busy();
                return said(opened, why, [&] { return collectionFailure(pvd, extension, opened); });
            }
            extension = std::string(wanted);
            opened = detail::openCollection(pvd, extension, listed, next, seen->stamp);
            if (!opened) seen->assign(listed);
        }
        return writeStep(time, data, why);
    } catch (const std::bad_alloc&) {
        return said(std::make_error_code(std::errc::not_enough_memory), why,
                    [&] { return "memory ran out while writing a step of " + quoted(pvd); });
    }
}

template <typename Data>
std::error_code TimeSeries::writeStep(double time, const Data& given, std::string* why) {
    const auto pvdFailure = [&](std::error_code e) {
        return said(e, why, [&] { return collectionFailure(pvd, extension, e); });
    };
    if (opened) return pvdFailure(opened);
    if (!std::isfinite(time))
        return said(WriteError::time, why,
                    [&] { return "time " + shortest(time) + ": not finite"; });
    const Data data = withTimeValue(given, time);
    if (const std::error_code e = checkOptions(options, why)) return e;
    if (const std::error_code e = checkData(data, options.encoding)) {
        // The given data's own reason, or else its field data's TimeValue,
        // the one name the step's time takes.
        if (why && !checkData(given, options.encoding, why))
            *why = "field array `TimeValue`: the series writes the step's time under this name";
        return e;
    }
    // Another writer's .pvd, or one changed since: nothing is touched, and
    // this series' view of the steps is no longer the file's.
    if (detail::stampOf(pvd) != seen->stamp) return pvdFailure(opened = busy());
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
    if (number == UINT64_MAX) return pvdFailure(std::make_error_code(std::errc::value_too_large));
    if (!swept) {
        detail::sweepSeriesFolder(pvd, extension, next);
        swept = true;
    }
    const auto replacing = [&](detail::FileStamp* made) {
        return detail::ReplaceOptions{options.durable, detail::Leftovers::leftToCaller, made};
    };
    // A restart: the steps at or after this time leave the collection first,
    // then their files go, so that no listed step is ever missing its file;
    // only files this series numbers itself, not those another tool listed.
    if (kept < listed.size()) {
        std::vector<Step> earlier(listed.begin(), listed.begin() + std::ptrdiff_t(kept));
        detail::FileStamp made;
        const std::error_code e = seen->write(pvd, kept, replacing(&made));
        if (e && !made.exists)
            return said(e, why, [&] { return fileFailure(pvd, "replacing it", e); });
        seen->stamp = made;
        seen->keep(kept);
        std::vector<Step> before;
        before.swap(listed);
        listed.swap(earlier);
        next = detail::nextStepNumber(listed, stem, extension);
        for (std::size_t i = kept; i < before.size(); ++i) {
            if (!detail::isOwnStepFile(before[i].file, stem, extension)) continue;
            std::error_code ignored;
            fs::remove(folder / fs::u8path(before[i].file), ignored);
        }
        if (e) return said(e, why, [&] { return fileFailure(pvd, "flushing its folder", e); });
    }
    Step step{time, detail::stepFileName(stem, next, extension)};
    const fs::path file = folder / fs::u8path(step.file);
    // Room for the step before its file exists, so that listing it cannot
    // run out of memory.
    if (listed.size() == listed.capacity()) listed.reserve(2 * listed.size() + 16);
    if (const std::error_code e =
            detail::writeFile(file, data, options, detail::Leftovers::leftToCaller, why))
        return e;
    // Looked at again just before the .pvd is replaced: a writer that
    // replaced it meanwhile keeps its listing.
    if (detail::stampOf(pvd) != seen->stamp) return pvdFailure(opened = busy());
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
        return said(e, why, [&] { return fileFailure(pvd, "flushing its folder", e); });
    }
    if (e) {
        seen->keep(listed.size() - 1);
        listed.pop_back();
        std::error_code ignored;
        fs::remove(file, ignored);
        return said(e, why, [&] { return fileFailure(pvd, "replacing it", e); });
    }
    ++next;
    return {};
}

}  // namespace domain
