/*
 * Reads, writes and tidies up the .pvd collection that lists a time series' steps and their files.
 * openCollection stamps the file, reads it whole, has CollectionReader walk its XML once from
 * front to back, and hands out the steps with the next free number. Going the other way, putStep
 * formats one line, which writeCollection uses for a whole list and CollectionText keeps as ready
 * text, so that adding a step formats only that step. sweepSeriesFolder sorts the folder's names
 * by that next number, so it depends on the .pvd having been read first. Two parsers of step file
 * names serve different ends: a lenient one for choosing numbers, a strict one for deciding which
 * files belong to the series.
 */
#include "format/collection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <unordered_set>
#include <utility>

#include "text/text_block.h"

#include "files/read_file.h"
#include "format/check_layout.h"
#include "format/image_data_detail.h"
#include "format/layout_text.h"
#include "files/replace_file.h"

namespace domain::detail {

namespace fs = std::filesystem;

namespace {

// What `put` puts into a block, as a string. A string stream fails only when
// its string cannot grow, which it keeps in its state: that is thrown here.
template <typename Put>
std::string textOf(Put put) {
    std::ostringstream out;
    {
        TextBlock b(out, 256);
        put(b);
        // Text still held in the block has to reach the stream before its state is tested and its
        // string taken.
        b.flush();
    }
    if (!out) throw std::bad_alloc();
    return out.str();
}

// The head and tail are shared by putCollection and CollectionText::write, which is what keeps the
// bytes of the two the same.
constexpr std::string_view collectionHead =
    "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n";
constexpr std::string_view collectionTail = "</Collection>\n</VTKFile>\n";

// One step's line: its time, exactly, and its file.
void putStep(TextBlock& b, const Step& s) {
    b.put("<DataSet timestep=\"");
    b.putShortest(s.time);
    b.put("\" part=\"0\" file=\"");
    // A file name may hold characters that XML reserves, such as &, so it is escaped here;
    // readValue resolves the references again on reading.
    putEscaped(b, s.file);
    b.put("\"/>\n");
}

// The collection: every step's line between the head and the tail.
void putCollection(TextBlock& b, const std::vector<Step>& steps) {
    b.put(collectionHead);
    for (const Step& s : steps) putStep(b, s);
    b.put(collectionTail);
}

// The number n of a file name <stem>_<n><suffix> (n in at least 6 digits),
// or false where the name is not such a name.
bool stepNumber(std::string_view name, std::string_view stem, std::string_view suffix,
                std::uint64_t& n) {
    // The 1 is the underscore and the 6 the fewest digits. This test comes first because the
    // indexing and the subtractions below rely on the name being at least this long.
    if (name.size() < stem.size() + 1 + 6 + suffix.size()) return false;
    if (name.substr(0, stem.size()) != stem || name[stem.size()] != '_') return false;
    if (name.substr(name.size() - suffix.size()) != suffix) return false;
    // For run_000041.vti with stem run and extension .vti, the name has 14 characters, so this
    // takes 14 - 3 - 1 - 4 = 6 of them from position 4: 000041, which is read as 41.
    const std::string_view digits =
        name.substr(stem.size() + 1, name.size() - stem.size() - 1 - suffix.size());
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
    // The whole run of digits must be used up, so 00004x is no number. One too large for 64 bits
    // also gives false, and the file then counts as one of another form.
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

// The number n of a step file's name <stem>_<n><extension> as stepFileName
// writes it, or false where the name is not such a name.
bool ownStepNumber(std::string_view name, std::string_view stem, std::string_view extension,
                   std::uint64_t& n) {
    if (name.size() <= stem.size() + 1 + extension.size() || name.substr(0, stem.size()) != stem ||
        name[stem.size()] != '_' || name.substr(name.size() - extension.size()) != extension)
        return false;
    const std::string_view digits =
        name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Formatting the number again admits only the one spelling that stepFileName gives it: 0000012
    // reads as 12, but 12 is written 000012, so that file is not the series' own. stepNumber
    // accepts both. The comparison stands last because n is set only once the parse has succeeded.
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size() &&
           digits == paddedNumber(n);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c) {
    // Bytes from 0x80 up are parts of multi-byte characters. They are taken without decoding,
    // since read() has already checked the whole text as UTF-8. This serves to find where a name
    // ends, not to check that XML allows the name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Code point c in UTF-8.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits. U+20AC gives 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c,
        // which is e2 82 ac.
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// One start tag's attributes, their values with XML's references resolved
// and its white space normalized, in the order written.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Reads the part of XML that a collection is made of: a declaration,
// comments and processing instructions, elements with attributes in any
// order, either quote, any white space between them, and no text other than
// white space. A collection of another tool's is read as well as this
// code's own. On the first thing it cannot take, `why` says what it is and
// on which line.
class CollectionReader {
public:
    // The text and the extension are not copied, so both must outlive the reader; the stem is its
    // own. A reader is good for one read(), because the position and the set of listed files carry
    // on from where they stopped.
    CollectionReader(const std::string& text, std::string stem, std::string_view extension)
        : text(text), stem(std::move(stem)), extension(extension) {}

    // The steps with their times and files, and the next step's number.
    bool read(std::vector<Step>& steps, std::uint64_t& next) {
        // A UTF-8 byte order mark may come before the declaration, and is stepped over so that it
        // is not taken for stray text.
        if (text.compare(0, 3, "\xef\xbb\xbf") == 0) at = 3;
        if (!xmlCanHold(text)) return refuse("the file is not UTF-8 text that XML can hold");
        if (!skipMisc(true)) return false;
        std::string name;
        Attributes attributes;
        bool empty = false;
        if (!startTag(name, attributes, empty)) return false;
        if (name != "VTKFile") return refuse("the root element is <" + name + ">, not <VTKFile>");
        const std::string* type = find(attributes, "type");
        if (!type || *type != "Collection")
            return refuse("<VTKFile> is not of type=\"Collection\"");
        if (empty) return refuse("<VTKFile> holds no <Collection>");
        if (!skipMisc(false)) return false;
        if (!startTag(name, attributes, empty)) return false;
        if (name != "Collection")
            return refuse("<VTKFile> holds <" + name + ">, not <Collection>");
        // An empty <Collection/> is a series without steps. It has no end tag, so the one below is
        // asked for only where the element was opened.
        if (!empty) {
            for (;;) {
                if (!skipMisc(false)) return false;
                if (text.compare(at, 2, "</") == 0) break;
                // The tag's start is remembered because the position has moved past the tag by the
                // time its attributes are judged; step() reports the line on which the tag begins.
                const std::size_t tagAt = at;
                if (!startTag(name, attributes, empty)) return false;
                if (name != "DataSet")
                    return refuse("<Collection> holds <" + name + ">, not only <DataSet>");
                // <DataSet ...></DataSet> is taken as well as <DataSet .../>, with nothing but
                // white space, comments and processing instructions between the two tags.
                if (!empty && (!skipMisc(false) || !endTag("DataSet"))) return false;
                if (!step(attributes, tagAt, steps)) return false;
            }
            if (!endTag("Collection")) return false;
        }
        if (!skipMisc(false) || !endTag("VTKFile") || !skipMisc(false)) return false;
        // skipMisc also succeeds where it meets another tag, so reaching the end of the text is
        // tested separately.
        if (at != text.size()) return refuse("there is more after </VTKFile>");
        for (const Step& s : steps) {
            std::uint64_t n;
            // After a file numbered UINT64_MAX there is no number left for the next step, and
            // adding 1 would wrap to 0, so such a series is refused before the next number is
            // worked out.
            if (stepNumber(s.file, stem, extension, n) && n == UINT64_MAX)
                return refuse("the step file " + s.file + " has the last number");
        }
        next = nextStepNumber(steps, stem, extension);
        return true;
    }

    std::string why;

private:
    bool refuse(std::string what) { return refuseAt(at, std::move(what)); }
    bool refuseAt(std::size_t where, std::string what) {
        const std::size_t end = std::min(where, text.size());
        const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(end), '\n');
        why = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    static const std::string* find(const Attributes& attributes, std::string_view name) {
        for (const auto& a : attributes)
            if (a.first == name) return &a.second;
        return nullptr;
    }

    void skipSpace() {
        while (at < text.size() && isSpace(text[at])) ++at;
    }

    // White space, comments and processing instructions (the declaration
    // among them, where `prolog`), up to the next tag.
    bool skipMisc(bool prolog) {
        // Each round passes over one comment or instruction. True means that the position is at a
        // '<' or at the end of the text; the caller's startTag, endTag or size check tells which.
        for (;;) {
            skipSpace();
            if (text.compare(at, 4, "<!--") == 0) {
                const std::size_t end = text.find("-->", at + 4);
                if (end == std::string::npos) return refuse("a comment is not closed");
                at = end + 3;
            } else if (text.compare(at, 2, "<?") == 0) {
                // An XML declaration is taken only as the first item of the prolog: the flag is
                // cleared after one round, so a declaration that follows a comment is refused too.
                if (!prolog && text.compare(at, 6, "<?xml ") == 0)
                    return refuse("an XML declaration stands after the start");
                const std::size_t end = text.find("?>", at + 2);
                if (end == std::string::npos) return refuse("a processing instruction is not closed");
                at = end + 2;
            } else if (text.compare(at, 2, "<!") == 0) {
                return refuse("a document type or CDATA section, which a collection has not");
            } else if (at < text.size() && text[at] != '<') {
                return refuse("text where only elements belong");
            } else {
                return true;
            }
            prolog = false;
        }
    }

    bool readName(std::string& out) {
        const std::size_t from = at;
        while (at < text.size() && isNameChar(text[at])) ++at;
        if (at == from) return refuse("a name is missing");
        out.assign(text, from, at - from);
        return true;
    }

    // An attribute's value between its quotes, references resolved and
    // tab, line feed and carriage return read as spaces, as XML reads them.
    bool readValue(std::string& out) {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return refuse("a value is not quoted");
        // Only the quote that opened the value closes it, so the other kind may stand inside as
        // plain text.
        const char quote = text[at++];
        out.clear();
        for (;;) {
            if (at >= text.size()) return refuse("a value is not closed");
            const char c = text[at];
            if (c == quote) {
                ++at;
                return true;
            }
            if (c == '<') return refuse("a value holds '<'");
            if (c != '&') {
                // Only white space written as such becomes a space. A character reference such as
                // &#10; is appended further down without passing here, so it stays a line feed.
                out += isSpace(c) ? ' ' : c;
                ++at;
                continue;
            }
            const std::size_t end = text.find(';', at);
            // The limit leaves room for the longest references needed (&#x10FFFF; has its
            // semicolon 9 places after the &) and stops a bare & from pairing with a semicolon far
            // on in the file.
            if (end == std::string::npos || end - at > 12) return refuse("a reference is not closed");
            const std::string_view ref = std::string_view(text).substr(at + 1, end - at - 1);
            if (ref == "amp") out += '&';
            else if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "quot") out += '"';
            else if (ref == "apos") out += '\'';
            else if (ref.size() > 1 && ref[0] == '#') {
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                std::uint32_t c32 = 0;
                const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), c32,
                                               hex ? 16 : 10);
                // Everything from &#x; to numbers beyond Unicode is refused here. Surrogates must
                // be stopped before appendUtf8, which would encode them without complaint. The
                // control characters are left to xmlCanHold below.
                if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
                    c32 == 0 || c32 > 0x10ffff || (c32 >= 0xd800 && c32 <= 0xdfff) ||
                    c32 == 0xfffe || c32 == 0xffff)
                    return refuse("a character reference is not one XML holds");
                std::string one;
                appendUtf8(one, c32);
                if (!xmlCanHold(one)) return refuse("a character reference is not one XML holds");
                out += one;
            } else {
                return refuse("the reference &" + std::string(ref) + "; is not one of XML's own");
            }
            at = end + 1;
        }
    }

    bool startTag(std::string& element, Attributes& attributes, bool& empty) {
        if (at >= text.size()) return refuse("the file ends before its elements do");
        if (text[at] != '<' || text.compare(at, 2, "</") == 0) return refuse("a start tag is missing");
        ++at;
        if (!readName(element)) return false;
        attributes.clear();
        for (;;) {
            // If no white space was passed and the tag does not end here, two attributes touch or
            // a stray character follows, and the tag is refused. The position before the white
            // space is kept to tell this.
            const std::size_t before = at;
            skipSpace();
            if (text.compare(at, 2, "/>") == 0) {
                at += 2;
                empty = true;
                return true;
            }
            if (text.compare(at, 1, ">") == 0) {
                ++at;
                empty = false;
                return true;
            }
            if (at == before) return refuse("<" + element + "> is not closed");
            std::string key, v;
            if (!readName(key)) return false;
            skipSpace();
            if (text.compare(at, 1, "=") != 0) return refuse("the attribute " + key + " has no value");
            ++at;
            skipSpace();
            if (!readValue(v)) return false;
            // A repeated attribute is refused rather than letting one win, so find() and step()
            // can rely on each key standing once.
            if (find(attributes, key)) return refuse("<" + element + "> has two attributes " + key);
            attributes.emplace_back(std::move(key), std::move(v));
        }
    }

    bool endTag(std::string_view element) {
        const std::string want = "</" + std::string(element);
        // The comparison covers only the start of the tag. For </DataSetX> it matches, but the X
        // then stands where white space or > must come, and the tag is refused.
        if (text.compare(at, want.size(), want) != 0) return refuse("</" + std::string(element) + "> is missing");
        at += want.size();
        skipSpace();
        if (text.compare(at, 1, ">") != 0) return refuse(want + "> is not closed");
        ++at;
        return true;
    }

    // Whether a listed file lies inside the series' folder: relative, with
    // no ".." and no drive.
    static bool inFolder(std::string_view file) {
        // Both kinds of slash count as separators on every platform, so a collection is judged the
        // same wherever it is read. A colon is refused anywhere in the name, not just after a
        // drive letter.
        if (file.empty() || file[0] == '/' || file[0] == '\\' || file.find(':') != std::string_view::npos)
            return false;
        std::size_t from = 0;
        for (;;) {
            const std::size_t end = file.find_first_of("/\\", from);
            // Only a whole component equal to .. is refused: sub/../x.vti fails at its second
            // part, while a..b.vti passes.
            if (file.substr(from, end == std::string_view::npos ? end : end - from) == "..") return false;
            if (end == std::string_view::npos) return true;
            from = end + 1;
        }
    }

    // A <DataSet>: one step, at a time later than the one before, of one
    // data set (part 0, no group) in a file of the series' extension within
    // its folder, listed once.
    bool step(const Attributes& attributes, std::size_t tagAt, std::vector<Step>& steps) {
        // These point into the attributes, which stay unchanged during the call. Part and group
        // may be missing; where they are given, only part 0 and an empty group pass.
        const std::string *time = nullptr, *file = nullptr;
        for (const auto& [key, v] : attributes) {
            if (key == "timestep") time = &v;
            else if (key == "file") file = &v;
            else if (key == "part") {
                if (v != "0") return refuseAt(tagAt, "a step of part " + v + ": a series has one part a step");
            } else if (key == "group") {
                if (!v.empty()) return refuseAt(tagAt, "a step in group " + v + ": a series has no groups");
            } else {
                return refuseAt(tagAt, "a <DataSet> with the attribute " + key + ", which a series does not keep");
            }
        }
        if (!time) return refuseAt(tagAt, "a <DataSet> without a timestep");
        if (!file) return refuseAt(tagAt, "a <DataSet> without a file");
        std::string_view t = *time;
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        // A sign that std::from_chars does not take and strtod, VTK's own
        // reader of the time, does.
        if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
        double value = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        // std::from_chars accepts inf and nan, hence the separate test for a finite value. Text
        // left over after the number, as in 1.5s, is refused as well.
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(value))
            return refuseAt(tagAt, "the timestep \"" + *time + "\" is not a finite number");
        // Times must rise strictly, so an equal time is refused too. Comparing with the last step
        // is enough because the earlier ones passed the same test.
        if (!steps.empty() && !(value > steps.back().time))
            return refuseAt(tagAt, "the timestep " + std::string(t) + " is not later than the step before");
        if (!inFolder(*file))
            return refuseAt(tagAt, "the file " + *file + " is not inside the series' folder");
        if (file->size() <= extension.size() ||
            file->compare(file->size() - extension.size(), extension.size(), extension) != 0)
            return refuseAt(tagAt, "the file " + *file + " is not a " + std::string(extension) + " file");
        if (!files.insert(*file).second)
            return refuseAt(tagAt, "the file " + *file + " is listed twice");
        steps.push_back(Step{value, *file});
        return true;
    }

    const std::string& text;
    const std::string stem;
    const std::string_view extension;
    // The position in the text, moved by each reading method and never beyond text.size(). The
    // compare calls rely on that, as std::string::compare throws for a start past the end but
    // accepts the end itself.
    std::size_t at = 0;
    // The files listed so far, so that a file listed twice is found in one
    // look-up rather than by comparing every step with those before it.
    std::unordered_set<std::string> files;
};

}  // namespace

// The largest 64-bit number has 20 digits, so the buffer is large enough and the conversion cannot
// fail. 42 gives 000042, and 1234567 stays as it is, because the width is a minimum.
std::string paddedNumber(std::uint64_t n) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const std::size_t length = static_cast<std::size_t>(end - digits);
    return std::string(length < 6 ? 6 - length : 0, '0') + std::string(digits, length);
}

std::string stepFileName(const std::string& stem, std::uint64_t n, std::string_view extension) {
    return stem + "_" + paddedNumber(n) + std::string(extension);
}

std::error_code openCollection(const fs::path& pvd, std::string_view extension,
                               std::vector<Step>& steps, std::uint64_t& next, std::string* why) {
    FileStamp ignored;
    return openCollection(pvd, extension, steps, next, ignored, why);
}

std::error_code openCollection(const fs::path& pvd, std::string_view extension,
                               std::vector<Step>& steps, std::uint64_t& next, FileStamp& stamp,
                               std::string* why) {
    // The results are cleared before anything can fail, so that each early return below leaves no
    // steps, number 0 and an empty stamp behind.
    stamp = FileStamp{};
    steps.clear();
    next = 0;
    const std::string stem = pvd.stem().u8string();
    if (stem.empty() || !xmlCanHold(stem)) {
        if (why) *why = "the series' name is not one XML can hold";
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::error_code e;
    const fs::file_status s = fs::status(pvd, e);
    // The type is looked at before the error, because a library may set the error for a missing
    // file as well, and a missing .pvd is simply a series that has not begun.
    if (s.type() == fs::file_type::not_found) return {};
    if (e) return e;
    // Only a regular file is read: a FIFO, a device or a link to one at the
    // name is refused without being opened.
    if (s.type() != fs::file_type::regular)
        return std::make_error_code(s.type() == fs::file_type::directory ? std::errc::is_a_directory
                                                                         : std::errc::invalid_argument);
    // The stamp is taken on both sides of the read. Only if the two agree does the stamp handed
    // out belong to the text that was read; otherwise it is emptied again and the caller is told
    // that the file is busy.
    const FileStamp before = stampOf(pvd);
    std::string text;
    if (const std::error_code e = readRegularFile(pvd, text)) return e;
    stamp = stampOf(pvd);
    if (stamp != before) {
        stamp = FileStamp{};
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    CollectionReader reader(text, stem, extension);
    // The reader appends steps as it goes, so a refusal on a late line leaves the earlier ones in
    // the list; they are dropped here.
    if (!reader.read(steps, next)) {
        stamp = FileStamp{};
        steps.clear();
        next = 0;
        if (why) *why = pvd.filename().u8string() + ", " + reader.why;
        return WriteError::collection;
    }
    return {};
}

std::error_code writeCollection(const fs::path& pvd, const std::vector<Step>& steps,
                                const ReplaceOptions& options) {
    return replaceFile(pvd, [&](std::ostream& out) {
               TextBlock b(out);
               putCollection(b, steps);
               // The block's text must be in the stream before the callback returns to
               // replaceFile.
               b.flush();
           }, std::ios::binary, options).code;
}

void CollectionText::assign(const std::vector<Step>& steps) {
    lines.clear();
    ends.clear();
    ends.reserve(steps.size());
    for (const Step& s : steps) add(s);
}

// The line is formatted as a separate string first, so a failure there changes nothing. The end is
// recorded last: if that fails, `lines` has text that `ends` does not know of, which keep() cuts
// off.
void CollectionText::add(const Step& step) {
    lines += textOf([&](TextBlock& b) { putStep(b, step); });
    ends.push_back(lines.size());
}

void CollectionText::keep(std::size_t count) {
    // Also drops a line that add() appended without its end.
    if (count < ends.size()) ends.resize(count);
    // The text is cut where the last kept line ends. With ends at 60, 122 and 183, keep(2) leaves
    // 122 bytes. A count above the number of lines keeps them all, yet still cuts text beyond the
    // last end.
    lines.resize(ends.empty() ? 0 : ends.back());
}

std::error_code CollectionText::write(const fs::path& pvd, std::size_t count,
                                      const ReplaceOptions& options) const {
    // The first `count` lines are one run of bytes, so a single offset gives how much to write:
    // with ends at 60, 122 and 183, a count of 2 writes 122 bytes. The kept lines and the stamp
    // member are not changed here.
    const std::size_t bytes = count == 0 ? 0 : ends[std::min(count, ends.size()) - 1];
    return replaceFile(pvd, [&](std::ostream& out) {
               out.write(collectionHead.data(), std::streamsize(collectionHead.size()));
               out.write(lines.data(), std::streamsize(bytes));
               out.write(collectionTail.data(), std::streamsize(collectionTail.size()));
           }, std::ios::binary, options).code;
}

// `next` must be past the listed steps, as openCollection gives it; with a smaller one, files that
// the .pvd still lists would be classed as leftovers.
void sweepSeriesFolder(const fs::path& pvd, std::string_view extension, std::uint64_t next) {
    const std::string stem = pvd.stem().u8string();
    const std::string pvdName = pvd.filename().u8string();
    const auto stepOf = [&](std::string_view name, std::uint64_t& n) {
        return ownStepNumber(name, stem, extension, n);
    };
    sweepFolder(pvd.parent_path(), [&](std::string_view name) {
        std::uint64_t n = 0;
        // A nonzero length marks a temporary, and that many leading characters are the name it was
        // made for. It counts as the series' own for the .pvd or for a step of any number, below
        // `next` too.
        if (const std::size_t base = temporaryBaseLength(name)) {
            const std::string_view of = name.substr(0, base);
            return of == pvdName || stepOf(of, n) ? Found::temporary : Found::kept;
        }
        // With `next` at 42, run_000041.vti is kept and run_000042.vti is a leftover.
        // run_0000042.vti is kept, because the series does not write that spelling.
        return stepOf(name, n) && n >= next ? Found::own : Found::kept;
    });
}

bool isOwnStepFile(std::string_view file, std::string_view stem, std::string_view extension) {
    std::uint64_t n = 0;
    // The name is matched from its first character, so sub/run_000041.vti is not an own file of
    // the stem run.
    return ownStepNumber(file, stem, extension, n);
}

std::uint64_t nextStepNumber(const std::vector<Step>& steps, const std::string& stem,
                             std::string_view extension) {
    std::uint64_t next = 0;
    for (const Step& s : steps) {
        std::uint64_t n = 0;
        // The highest number counts, not how many steps there are: files numbered 3 and 7 give 8,
        // and the gap is not filled. The lenient stepNumber is used, so a name with extra zeros
        // also pushes the number up. At UINT64_MAX the result stays there instead of wrapping to
        // 0.
        if (stepNumber(s.file, stem, extension, n) && n >= next)
            next = n == UINT64_MAX ? UINT64_MAX : n + 1;
    }
    return next;
}

}  // namespace domain::detail
