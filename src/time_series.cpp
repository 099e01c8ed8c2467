#include <domain/image_data.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "text_block.h"

#include "image_data_detail.h"
#include "replace_file.h"

namespace domain {

namespace fs = std::filesystem;

namespace {

std::error_code invalid() { return std::make_error_code(std::errc::invalid_argument); }

// n in decimal, zero-padded to at least 6 digits.
std::string paddedNumber(std::uint64_t n) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const std::size_t length = static_cast<std::size_t>(end - digits);
    return std::string(length < 6 ? 6 - length : 0, '0') + std::string(digits, length);
}

// What `put` puts into a block, as a string. A string stream fails only when
// its string cannot grow, which it keeps in its state: that is thrown here.
template <typename Put>
std::string textOf(Put put) {
    std::ostringstream out;
    {
        TextBlock b(out, 256);
        put(b);
        b.flush();
    }
    if (!out) throw std::bad_alloc();
    return out.str();
}

// The collection: every step with its time, exactly, and its file.
void putCollection(TextBlock& b, const std::vector<TimeSeries::Step>& steps) {
    b.put("<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n");
    for (const TimeSeries::Step& s : steps) {
        char text[32];
        b.put("<DataSet timestep=\"");
        b.put(std::string_view(text, std::to_chars(text, text + sizeof text, s.time).ptr - text));
        b.put("\" part=\"0\" file=\"");
        putEscaped(b, s.file);
        b.put("\"/>\n");
    }
    b.put("</Collection>\n</VTKFile>\n");
}

std::string escaped(std::string_view text) {
    return textOf([&](TextBlock& b) { putEscaped(b, text); });
}

std::error_code writeCollection(const fs::path& pvd, const std::vector<TimeSeries::Step>& steps) {
    return detail::replaceFile(pvd, [&](std::ostream& out) {
               TextBlock b(out);
               putCollection(b, steps);
               b.flush();
           }).code;
}

// The number of a step's file <stem>_<n>.vti, as the collection's text has
// it (escaped), or false where the text is not such a name.
bool stepNumber(std::string_view text, std::string_view escapedStem, std::uint64_t& n) {
    const std::string_view suffix = ".vti";
    if (text.size() < escapedStem.size() + 1 + 6 + suffix.size()) return false;
    if (text.substr(0, escapedStem.size()) != escapedStem || text[escapedStem.size()] != '_')
        return false;
    if (text.substr(text.size() - suffix.size()) != suffix) return false;
    const std::string_view digits =
        text.substr(escapedStem.size() + 1, text.size() - escapedStem.size() - 1 - suffix.size());
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

// The value of attribute `name` at `at` (which must start with name=") up to
// its closing quote; `at` moves past the quote.
bool attribute(const std::string& text, std::size_t& at, std::string_view name,
               std::string_view& value) {
    if (text.compare(at, name.size(), name) != 0 || text.compare(at + name.size(), 2, "=\"") != 0)
        return false;
    at += name.size() + 2;
    const std::size_t end = text.find('"', at);
    if (end == std::string::npos) return false;
    value = std::string_view(text).substr(at, end - at);
    at = end + 1;
    return true;
}

// The steps that a TimeSeries wrote into `text`, numbered in order and
// later each than the one before; false for any other text.
bool readSteps(const std::string& text, const std::string& stem,
               std::vector<TimeSeries::Step>& steps, std::uint64_t& next) {
    const std::string escapedStem = escaped(stem);
    steps.clear();
    next = 0;
    const std::string_view start = "<DataSet ";
    for (std::size_t at = 0; (at = text.find(start, at)) != std::string::npos;) {
        at += start.size();
        std::string_view time, part, file;
        if (!attribute(text, at, "timestep", time) || text.compare(at, 1, " ") != 0) return false;
        ++at;
        if (!attribute(text, at, "part", part) || text.compare(at, 1, " ") != 0) return false;
        ++at;
        if (!attribute(text, at, "file", file)) return false;
        double t;
        const auto r = std::from_chars(time.data(), time.data() + time.size(), t);
        if (r.ec != std::errc() || r.ptr != time.data() + time.size() || !std::isfinite(t))
            return false;
        std::uint64_t n;
        if (!stepNumber(file, escapedStem, n) || n < next || n == UINT64_MAX) return false;
        if (!steps.empty() && !(t > steps.back().time)) return false;
        steps.push_back(TimeSeries::Step{t, stem + "_" + paddedNumber(n) + ".vti"});
        next = n + 1;
    }
    // Only a text this class writes, byte for byte, is continued.
    return text == textOf([&](TextBlock& b) { putCollection(b, steps); });
}

// The number of a step's file as this class names it.
std::uint64_t numberOf(const TimeSeries::Step& s, const std::string& stem) {
    std::uint64_t n = 0;
    stepNumber(escaped(s.file), escaped(stem), n);
    return n;
}

}  // namespace

TimeSeries::TimeSeries(fs::path pvdFile, WriteOptions writeOptions)
    : pvd(std::move(pvdFile)), options(writeOptions) {
    const std::string stem = pvd.stem().u8string();
    if (stem.empty() || !xmlCanHold(stem)) {
        opened = invalid();
        return;
    }
    std::error_code e;
    const fs::file_status s = fs::status(pvd, e);
    if (s.type() == fs::file_type::not_found) return;
    if (e) {
        opened = e;
        return;
    }
    if (s.type() != fs::file_type::regular) {
        opened = std::make_error_code(s.type() == fs::file_type::directory ? std::errc::is_a_directory
                                                                           : std::errc::invalid_argument);
        return;
    }
    std::ifstream in(pvd, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        opened = std::make_error_code(std::errc::io_error);
        return;
    }
    if (!readSteps(text, stem, listed, next)) {
        listed.clear();
        next = 0;
        opened = invalid();
    }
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
    if (!std::isfinite(time)) return invalid();
    if (const std::error_code e = checkImageData(data, options.encoding)) return e;
    const std::string stem = pvd.stem().u8string();
    const fs::path folder = pvd.parent_path();
    // A restart: the steps at or after this time leave the collection first,
    // then their files go, so that no listed step is ever missing its file.
    std::size_t kept = 0;
    while (kept < listed.size() && listed[kept].time < time) ++kept;
    if (kept < listed.size()) {
        std::vector<Step> earlier(listed.begin(), listed.begin() + std::ptrdiff_t(kept));
        if (const std::error_code e = writeCollection(pvd, earlier)) return e;
        std::vector<Step> before;
        before.swap(listed);
        listed.swap(earlier);
        next = listed.empty() ? 0 : numberOf(listed.back(), stem) + 1;
        for (std::size_t i = kept; i < before.size(); ++i) {
            std::error_code ignored;
            fs::remove(folder / fs::u8path(before[i].file), ignored);
        }
    }
    Step step{time, stem + "_" + paddedNumber(next) + ".vti"};
    const fs::path file = folder / fs::u8path(step.file);
    // Room for the step before its file exists, so that listing it cannot
    // run out of memory.
    listed.reserve(listed.size() + 1);
    if (const std::error_code e = writeImageFile(file, data, options)) return e;
    listed.push_back(std::move(step));
    std::error_code e;
    try {
        e = writeCollection(pvd, listed);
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
