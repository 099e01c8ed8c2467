#ifndef DOMAIN_BASE64_H
#define DOMAIN_BASE64_H

// Base64 text of bytes, as VTK's binary arrays are written; not installed.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>

namespace domain::detail {

// The base64 text of the n bytes at p into t, the last group padded; returns
// the characters put.
std::size_t putBase64(const unsigned char* p, std::uint64_t n, char* t);

// Base64 text of the bytes it is given, written to a stream in pieces as it
// is made; finish() pads and writes the rest, as the end does unless an
// exception thrown since the writer was made is on its way (an exception of
// the stream's there is left in its state, badbit, as a destructor must not
// throw). It owns its text buffer, allocated when it is made.
class Base64Writer {
public:
    explicit Base64Writer(std::ostream& out);
    ~Base64Writer();

    Base64Writer(const Base64Writer&) = delete;
    Base64Writer& operator=(const Base64Writer&) = delete;

    void put(const unsigned char* p, std::uint64_t n);
    void finish();

private:
    void flush();

    std::ostream& out;
    const std::unique_ptr<char[]> text;
    std::size_t used = 0;
    unsigned char carry[3] = {0, 0, 0};
    int carried = 0;
    // The exceptions on their way when the writer was made.
    const int exceptionsWhenMade = std::uncaught_exceptions();
};

}  // namespace domain::detail

#endif
