#ifndef DOMAIN_TESTUTIL_H
#define DOMAIN_TESTUTIL_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <domain/announce.h>
#include <domain/encoding.h>

#include "format/encoding_names.h"

// Around a test's calls of the library's deprecated forms, whose tests check
// that they still work: the build's -Werror would refuse the calls.
#if defined(_MSC_VER)
#define DOMAIN_ALLOW_DEPRECATED_BEGIN __pragma(warning(push)) __pragma(warning(disable : 4996))
#define DOMAIN_ALLOW_DEPRECATED_END __pragma(warning(pop))
#else
#define DOMAIN_ALLOW_DEPRECATED_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define DOMAIN_ALLOW_DEPRECATED_END _Pragma("GCC diagnostic pop")
#endif

// A decimal comma and a separator between every three digits: what a
// host locale such as de_DE would impose on stream output.
class CommaPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Makes the comma locale the global one while it lives.
class HostileGlobalLocale {
public:
    HostileGlobalLocale()
        : old(std::locale::global(std::locale(std::locale::classic(), new CommaPunct))) {}
    ~HostileGlobalLocale() { std::locale::global(old); }
    HostileGlobalLocale(const HostileGlobalLocale&) = delete;
    HostileGlobalLocale& operator=(const HostileGlobalLocale&) = delete;

private:
    std::locale old;
};

// The names of the entries of a folder, sorted, each followed by a space.
inline std::string entriesOf(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n + " ";
    return all;
}

// Takes only what it is given: no seeking, as on a pipe.
class PipeBuf : public std::streambuf {
public:
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
};

// Takes the first `room` characters, then refuses every other.
class FailingAfter : public std::streambuf {
public:
    explicit FailingAfter(std::size_t room) : left(room) {}
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::size_t k = std::min(static_cast<std::size_t>(n), left);
        text.append(s, k);
        left -= k;
        return static_cast<std::streamsize>(k);
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (left == 0) return traits_type::eof();
        text += traits_type::to_char_type(c);
        --left;
        return c;
    }

private:
    std::size_t left;
};

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it at the end of the test.
class TempDir {
public:
    // A random name, taken only if no other folder has it yet.
    TempDir() {
        std::random_device seed;
        std::mt19937_64 pick((std::uint64_t{seed()} << 32) ^ seed());
        for (int tries = 0; tries < 100; ++tries) {
            path = std::filesystem::temp_directory_path() / ("domain-" + std::to_string(pick()));
            std::error_code ec;
            if (std::filesystem::create_directory(path, ec)) return;
        }
        throw std::runtime_error("no fresh temporary folder");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};

// The system's reason for a file: on Windows its own error codes, which not
// every standard library maps onto std::errc, so only that there is one.
inline void expectReason(std::error_code got, std::errc want) {
#ifdef _WIN32
    static_cast<void>(want);
    EXPECT_TRUE(got);
#else
    EXPECT_EQ(got, want);
#endif
}

// The file with each zlib offset as a stream that cannot seek has it: a
// stream that can seek gets the offsets written back in place, padded with
// spaces to the longest's room.
inline std::string unpaddedOffsets(const std::string& file) {
    const std::size_t appended = file.find("<AppendedData");
    std::string head = file.substr(0, appended);
    for (std::size_t at = head.find(" offset=\""); at != std::string::npos;
         at = head.find(" offset=\"", at + 1)) {
        const std::size_t close = head.find('"', at + 9);
        const std::size_t end = head.find_first_not_of(' ', close + 1);
        head.erase(close + 1, end - close - 1);
    }
    return appended == std::string::npos ? head : head + file.substr(appended);
}

// Whole content of a file, read as bytes; empty if it cannot be read.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The second line of a text.
inline std::string secondLine(const std::string& s) {
    const auto a = s.find('\n') + 1;
    return s.substr(a, s.find('\n', a) - a);
}

// The results file of the driver's set-up, written by hand.
inline std::string expectedFile() {
    return readFile(std::filesystem::path(EXPECTED_DIR) / "fields.vti");
}

// A field's node counts, named as 4x4x4 in a test's name.
struct Counts {
    std::uint32_t nx, ny, nz;
};

inline void PrintTo(const Counts& c, std::ostream* os) { *os << c.nx << 'x' << c.ny << 'x' << c.nz; }

inline std::string countsName(const Counts& c) {
    return std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz);
}

// Captures what is written to std::cout while it lives, the announcements
// on it as the programs turn them on.
class CoutCapture {
public:
    CoutCapture()
        : old(std::cout.rdbuf(buf.rdbuf())), oldAnnouncements(domain::setAnnouncementStream(&std::cout)) {}
    ~CoutCapture() {
        domain::setAnnouncementStream(oldAnnouncements);
        std::cout.rdbuf(old);
    }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string text() const { return buf.str(); }

private:
    std::ostringstream buf;
    std::streambuf* old;
    std::ostream* oldAnnouncements;
};

// Makes p the current working directory while it lives.
class ChangeDir {
public:
    explicit ChangeDir(const std::filesystem::path& p) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(p);
    }
    ~ChangeDir() { std::filesystem::current_path(old); }
    ChangeDir(const ChangeDir&) = delete;
    ChangeDir& operator=(const ChangeDir&) = delete;

private:
    std::filesystem::path old;
};

#endif
