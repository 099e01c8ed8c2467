// The block that text is collected in before it goes to a stream: for the
// library's writers and their tests, not installed.
#ifndef DOMAIN_TEXT_BLOCK_H
#define DOMAIN_TEXT_BLOCK_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <string_view>

#include <domain/number.h>

namespace domain::detail {

// Characters that a block collects before it writes them to its stream:
// enough that each write costs the file system little, few enough that the
// block stays in the processor's cache while it is filled.
constexpr std::size_t textBlockChars = std::size_t(1) << 16;

// Text collected in a block of its own and written to a stream in pieces of
// at most the block's size. Every append makes room for itself, writing the
// block out first when what it appends might not fit, so the code that
// formats never checks for room. The block owns its storage, allocated when
// it is made; flush() writes what it holds, as its end does unless an
// exception is on its way (the text is then dropped, so that the block never
// writes, or throws, during unwinding).
class TextBlock {
public:
    // Room for the longest single append: three numbers, the two spaces
    // between them and the one after (a Vec3d's entry of a field).
    static constexpr std::size_t entryRoom = 3 * numberRoom + 3;

    // A block of `chars` characters (at least 2 * entryRoom) that writes to `to`.
    explicit TextBlock(std::ostream& to, std::size_t chars = textBlockChars)
        : out(to),
          size(chars < 2 * entryRoom ? 2 * entryRoom : chars),
          storage(new char[size]),
          begin(storage.get()),
          p(begin),
          flushAt(begin + size - entryRoom) {}

    // Writes what is left, unless an exception thrown since the block was
    // made is on its way. An exception that the stream throws here is not
    // passed on, since a destructor that throws ends the program; the stream
    // keeps the failure in its state (badbit). flush() before the end passes
    // it on.
    ~TextBlock() {
        if (std::uncaught_exceptions() > exceptionsWhenMade) return;
        try {
            flush();
        } catch (...) {
            // The stream has set its badbit before it threw.
        }
    }

    // The block owns its storage alone: a copy would release it twice.
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    void put(char c) {
        makeRoom();
        *p++ = c;
    }

    void put(std::string_view s) {
        while (!s.empty()) {
            makeRoom();
            const std::size_t n = s.size() < room() ? s.size() : room();
            std::memcpy(p, s.data(), n);
            p += n;
            s.remove_prefix(n);
        }
    }

    // An integer in plain decimal, whatever any stream's state or locale says.
    void putInteger(std::int64_t n) {
        makeRoom();
        p = std::to_chars(p, p + entryRoom, n).ptr;
    }

    // A double in the shortest text that reads back as the same double.
    void putShortest(double x) {
        makeRoom();
        p = std::to_chars(p, p + entryRoom, x).ptr;
    }

    // A number, or a vector's three components, in the number text form:
    // toChars for T, found where T is declared.
    template <typename T>
    void putValue(const T& x) {
        makeRoom();
        p = toChars(p, x);
    }

    // A value and the space that follows every entry of a field; returns
    // the characters put.
    template <typename T>
    std::size_t putEntry(const T& x) {
        makeRoom();
        char* const start = p;
        p = toChars(p, x);
        *p++ = ' ';
        return static_cast<std::size_t>(p - start);
    }

    // Puts n more copies of the last `unit` characters put: each span copied
    // from the copies already made, so that the spans double. When the block
    // fills, all but the last copy are written out and the copying goes on
    // from it. Only what the block still holds can be repeated: a unit of 0,
    // or longer than what was put since the block was last written out (after
    // flush(), anything), puts nothing. A unit longer than half the block
    // leaves no room for a copy beside it; its copies go to the stream directly.
    void repeatLast(std::size_t unit, std::uint64_t n) {
        const std::size_t held = static_cast<std::size_t>(p - begin);
        if (n == 0 || unit == 0 || unit > held) return;
        if (unit > size / 2) {
            const char* const from = p - unit;
            flush();
            for (; n > 0 && out; --n) out.write(from, static_cast<std::streamsize>(unit));
            return;
        }
        while (n > 0) {
            if (room() < unit) {
                out.write(begin, p - unit - begin);
                std::memmove(begin, p - unit, unit);
                p = begin + unit;
            }
            const std::uint64_t fit = room() / unit;
            const std::uint64_t copies = n < fit ? n : fit;
            const char* const from = p - unit;
            for (std::size_t left = unit * copies, made = unit; left > 0;) {
                const std::size_t span = left < made ? left : made;
                std::memcpy(p, from, span);
                p += span;
                made += span;
                left -= span;
            }
            n -= copies;
        }
    }

    // Writes what the block holds to the stream; the stream is not flushed.
    void flush() {
        if (p != begin) out.write(begin, p - begin);
        p = begin;
    }

private:
    std::size_t room() const { return static_cast<std::size_t>(begin + size - p); }

    // The one room check: past flushAt, the longest append might not fit.
    void makeRoom() {
        if (p > flushAt) flush();
    }

    std::ostream& out;
    const std::size_t size;
    const std::unique_ptr<char[]> storage;
    char* const begin;
    char* p;
    char* const flushAt;
    // The exceptions on their way when the block was made.
    const int exceptionsWhenMade = std::uncaught_exceptions();
};

}  // namespace domain::detail

#endif
