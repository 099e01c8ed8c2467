/*
 * Reads and writes the .pvd listing of a time series, and sorts the files in its folder into kept
 * ones and leftovers. openCollection loads the file and readSteps parses it, then formats the
 * result again with putCollection and compares; a change to the format therefore also changes
 * which existing files can be continued. writeCollection formats the whole list on each call,
 * whereas CollectionText holds formatted lines and writes a leading part of them. Both replace the
 * file through replaceFile.
 */
#include "collection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

#include "text_block.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "image_data_detail.h"
#include "replace_file.h"

namespace domain::detail {

namespace fs = std::filesystem;

namespace {

std::error_code invalid() { return std::make_error_code(std::errc::invalid_argument); }

// What `put` puts into a block, as a string. A string stream fails only when
// its string cannot grow, which it keeps in its state: that is thrown here.
template <typename Put>
std::string textOf(Put put) {
    std::ostringstream out;
    {
        TextBlock b(out, 256);
        put(b);
        // The text must have left the block before the stream's state is tested and its string
        // taken.
        b.flush();
    }
    if (!out) throw std::bad_alloc();
    return out.str();
}

// Head and tail are shared by putCollection and CollectionText::write, so that both give the bytes
// that readSteps demands.
constexpr std::string_view collectionHead =
    "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n";
constexpr std::string_view collectionTail = "</Collection>\n</VTKFile>\n";

// One step's line: its time, exactly, and its file.
void putStep(TextBlock& b, const Step& s) {
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters, as in -2.2250738585072014e-308. It adds no terminator, hence the
    // length from the pointers.
    char text[32];
    b.put("<DataSet timestep=\"");
    b.put(std::string_view(text, std::to_chars(text, text + sizeof text, s.time).ptr - text));
    b.put("\" part=\"0\" file=\"");
    putEscaped(b, s.file);
    b.put("\"/>\n");
}

// The collection: every step's line between the head and the tail.
void putCollection(TextBlock& b, const std::vector<Step>& steps) {
    b.put(collectionHead);
    for (const Step& s : steps) putStep(b, s);
    b.put(collectionTail);
}

std::string escaped(std::string_view text) {
    return textOf([&](TextBlock& b) { putEscaped(b, text); });
}

// The number of a step's file <stem>_<n><suffix>, as the collection's text
// has it (escaped), or false where the text is not such a name.
bool stepNumber(std::string_view text, std::string_view escapedStem, std::string_view suffix,
                std::uint64_t& n) {
    // One for the underscore and 6 for the least digits. Stem "run" and ".vti" need 3 + 1 + 6 + 4
    // = 14 characters, just what "run_000012.vti" has. This also keeps the index and substr calls
    // below in range.
    if (text.size() < escapedStem.size() + 1 + 6 + suffix.size()) return false;
    if (text.substr(0, escapedStem.size()) != escapedStem || text[escapedStem.size()] != '_')
        return false;
    if (text.substr(text.size() - suffix.size()) != suffix) return false;
    const std::string_view digits =
        text.substr(escapedStem.size() + 1, text.size() - escapedStem.size() - 1 - suffix.size());
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // All the digits must be consumed, and a number past 64 bits fails through ec. A wider
    // "0000012" still passes as 12 here; readSteps refuses it when it compares the whole text.
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

// The value of attribute `name` at `at` (which must start with name=") up to
// its closing quote; `at` moves past the quote.
bool attribute(const std::string& text, std::size_t& at, std::string_view name,
               std::string_view& value) {
    // The second compare runs only once the name has matched, so its position cannot lie past the
    // end, where compare would throw.
    if (text.compare(at, name.size(), name) != 0 || text.compare(at + name.size(), 2, "=\"") != 0)
        return false;
    at += name.size() + 2;
    const std::size_t end = text.find('"', at);
    if (end == std::string::npos) return false;
    // The value is a view into text and lasts only while text is unchanged.
    value = std::string_view(text).substr(at, end - at);
    at = end + 1;
    return true;
}

// The steps that a series wrote into `text`, numbered in order and later
// each than the one before; false for any other text.
bool readSteps(const std::string& text, const std::string& stem, std::string_view extension,
               std::vector<Step>& steps, std::uint64_t& next) {
    const std::string escapedStem = escaped(stem);
    steps.clear();
    next = 0;
    const std::string_view start = "<DataSet ";
    // Only the DataSet elements are parsed here; whatever stands between them is left to the final
    // comparison.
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
        // from_chars also accepts "inf" and "nan", hence the test for a finite time.
        if (r.ec != std::errc() || r.ptr != time.data() + time.size() || !std::isfinite(t))
            return false;
        std::uint64_t n;
        // Numbers may skip but not repeat or fall: 0, 1, 5 passes and makes next 6. The largest
        // value is refused because n + 1 would wrap to 0.
        if (!stepNumber(file, escapedStem, extension, n) || n < next || n == UINT64_MAX)
            return false;
        if (!steps.empty() && !(t > steps.back().time)) return false;
        // The name is rebuilt from n, which gives it unescaped and in the standard width.
        steps.push_back(Step{t, stepFileName(stem, n, extension)});
        next = n + 1;
    }
    // Only a text this code writes, byte for byte, is continued.
    return text == textOf([&](TextBlock& b) { putCollection(b, steps); });
}

}  // namespace

std::string paddedNumber(std::uint64_t n) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const std::size_t length = static_cast<std::size_t>(end - digits);
    // 42 becomes "000042", while 1234567 stays as it is.
    return std::string(length < 6 ? 6 - length : 0, '0') + std::string(digits, length);
}

std::string stepFileName(const std::string& stem, std::uint64_t n, std::string_view extension) {
    return stem + "_" + paddedNumber(n) + std::string(extension);
}

std::error_code readRegularFile(const fs::path& name, std::string& text) {
#ifdef _WIN32
    std::ifstream in(name, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) return std::make_error_code(std::errc::io_error);
    return {};
#else
    int fd;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, should one have taken the
    // name since the caller looked.
    do fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    std::error_code e;
    struct stat st;
    // The type is asked of the open descriptor, so it is that of the very file about to be read.
    if (fstat(fd, &st) != 0) {
        e = std::error_code(errno, std::generic_category());
    } else if (!S_ISREG(st.st_mode)) {
        e = invalid();
    } else {
        char block[65536];
        for (;;) {
            // A read may return fewer bytes than asked, so only 0 ends the loop; an interrupted
            // read matches no branch and is tried again.
            const ssize_t n = read(fd, block, sizeof block);
            if (n > 0) {
                text.append(block, std::size_t(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                // Saved before close can change errno, and left by break so that close still runs.
                e = std::error_code(errno, std::generic_category());
                break;
            }
        }
    }
    close(fd);
    return e;
#endif
}

std::error_code openCollection(const fs::path& pvd, std::string_view extension,
                               std::vector<Step>& steps, std::uint64_t& next) {
    FileStamp ignored;
    return openCollection(pvd, extension, steps, next, ignored);
}

std::error_code openCollection(const fs::path& pvd, std::string_view extension,
                               std::vector<Step>& steps, std::uint64_t& next, FileStamp& stamp) {
    stamp = FileStamp{};
    steps.clear();
    next = 0;
    const std::string stem = pvd.stem().u8string();
    if (stem.empty() || !xmlCanHold(stem)) return invalid();
    std::error_code e;
    const fs::file_status s = fs::status(pvd, e);
    // Tested before e, which status may also set for a missing file. A missing file is a new
    // series: no steps, next 0 and an empty stamp.
    if (s.type() == fs::file_type::not_found) return {};
    if (e) return e;
    // Only a regular file is read: a FIFO, a device or a link to one at the
    // name is refused without being opened.
    if (s.type() != fs::file_type::regular)
        return std::make_error_code(s.type() == fs::file_type::directory ? std::errc::is_a_directory
                                                                         : std::errc::invalid_argument);
    // Equal stamps on both sides of the read tie the returned stamp to the text parsed; if they
    // differ, the text may mix two states of the file.
    const FileStamp before = stampOf(pvd);
    std::string text;
    if (const std::error_code e = readRegularFile(pvd, text)) return e;
    stamp = stampOf(pvd);
    if (stamp != before) {
        stamp = FileStamp{};
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    if (!readSteps(text, stem, extension, steps, next)) {
        // readSteps fills the list as it goes, so a refusal can leave steps behind.
        steps.clear();
        next = 0;
        return invalid();
    }
    return {};
}

std::error_code writeCollection(const fs::path& pvd, const std::vector<Step>& steps,
                                const ReplaceOptions& options) {
    return replaceFile(pvd, [&](std::ostream& out) {
               TextBlock b(out);
               putCollection(b, steps);
               b.flush();
           }, std::ios::binary, options).code;
}

void CollectionText::assign(const std::vector<Step>& steps) {
    lines.clear();
    ends.clear();
    ends.reserve(steps.size());
    for (const Step& s : steps) add(s);
}

// ends[i] is the offset just past step i's line: lines of 60 and 61 bytes give 60 and 121.
void CollectionText::add(const Step& step) {
    lines += textOf([&](TextBlock& b) { putStep(b, step); });
    ends.push_back(lines.size());
}

// Keeps the first count steps; a count past the end keeps them all.
void CollectionText::keep(std::size_t count) {
    // Also drops a line that add() appended without its end.
    if (count < ends.size()) ends.resize(count);
    lines.resize(ends.empty() ? 0 : ends.back());
}

std::error_code CollectionText::write(const fs::path& pvd, std::size_t count,
                                      const ReplaceOptions& options) const {
    // With ends 60 and 121, a count of 1 writes 60 bytes and a count of 5 writes 121. A nonzero
    // count needs at least one line held.
    const std::size_t bytes = count == 0 ? 0 : ends[std::min(count, ends.size()) - 1];
    return replaceFile(pvd, [&](std::ostream& out) {
               out.write(collectionHead.data(), std::streamsize(collectionHead.size()));
               out.write(lines.data(), std::streamsize(bytes));
               out.write(collectionTail.data(), std::streamsize(collectionTail.size()));
           }, std::ios::binary, options).code;
}

void sweepSeriesFolder(const fs::path& pvd, std::string_view extension, std::uint64_t next) {
    const std::string stem = pvd.stem().u8string();
    const std::string pvdName = pvd.filename().u8string();
    // Whether name is a step file's, <stem>_<n><extension> as stepFileName
    // writes it, and its n.
    const auto stepOf = [&](std::string_view name, std::uint64_t& n) {
        if (name.size() <= stem.size() + 1 + extension.size() || name.substr(0, stem.size()) != stem ||
            name[stem.size()] != '_' || name.substr(name.size() - extension.size()) != extension)
            return false;
        const std::string_view digits =
            name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
        // Comparing with paddedNumber rejects "12" and "0000012", which stepFileName would not
        // write, so such files are kept.
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        return r.ec == std::errc() && r.ptr == digits.data() + digits.size() &&
               digits == paddedNumber(n);
    };
    sweepFolder(pvd.parent_path(), [&](std::string_view name) {
        std::uint64_t n = 0;
        // A temporary of the .pvd or of a step file counts as one whatever its step number; next
        // plays no part here.
        if (const std::size_t base = temporaryBaseLength(name)) {
            const std::string_view of = name.substr(0, base);
            return of == pvdName || stepOf(of, n) ? Found::temporary : Found::kept;
        }
        // With next 5, step 4 is kept and step 5 is a leftover that the collection does not list.
        return stepOf(name, n) && n >= next ? Found::own : Found::kept;
    });
}

std::uint64_t stepNumberOf(const Step& s, const std::string& stem, std::string_view extension) {
    std::uint64_t n = 0;
    // Both are escaped because stepNumber compares escaped text. Its result is ignored, so a name
    // with another stem or extension gives 0, just as step 0 does.
    stepNumber(escaped(s.file), escaped(stem), extension, n);
    return n;
}

}  // namespace domain::detail
