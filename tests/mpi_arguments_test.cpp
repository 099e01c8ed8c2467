// domain-mpi's command line: what each accepted one asks for, and the line
// that refuses each other one.
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/mpi_arguments.h"

using namespace domain;
using namespace domain::detail;

namespace {

// The lines the program prints for a refused command line.
const std::string usage =
    "usage: domain-mpi [NX NY NZ] [--encoding ascii|base64|raw|zlib|lz4|lzma] [--durable] "
    "[--clean-older-than SECONDS] [--one-file]";
const std::string noZlib = "this build cannot write zlib: configure with libdeflate";
const std::string noLz4 = "this build cannot write lz4: configure with liblz4";
const std::string noLzma = "this build cannot write lzma: configure with liblzma";

// The arguments after the program's name, and whether the build writes zlib
// (and lz4 and lzma: a build without compression has none of them).
struct CommandLine {
    std::vector<std::string> args;
    bool zlibBuilt = true;
};

void PrintTo(const CommandLine& c, std::ostream* os) {
    *os << "domain-mpi";
    for (const std::string& a : c.args) *os << " '" << a << "'";
    if (!c.zlibBuilt) *os << " (no compressor built)";
}

// A row's name from its arguments: each one's letters and digits, a leading
// "--" dropped, a sign as Minus or Plus and any other character as _.
std::string nameOf(const CommandLine& c) {
    std::string name;
    for (const std::string& a : c.args) {
        if (!name.empty()) name += '_';
        const std::size_t from = a.rfind("--", 0) == 0 ? 2 : 0;
        if (from == a.size()) name += "Empty";
        for (std::size_t i = from; i < a.size(); ++i) {
            const unsigned char ch = static_cast<unsigned char>(a[i]);
            if (std::isalnum(ch)) name += a[i];
            else if (ch == '-' && i == from) name += "Minus";
            else if (ch == '+') name += "Plus";
            else name += '_';
        }
    }
    if (name.empty()) name = "NoArguments";
    return c.zlibBuilt ? name : name + "_ZlibNotBuilt";
}

// Parses the command line as the program does: its name first.
MpiParsed parse(const CommandLine& c, MpiRequest& request) {
    std::vector<const char*> argv{"domain-mpi"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    return parseMpiArguments(static_cast<int>(argv.size()), argv.data(), c.zlibBuilt, request,
                             c.zlibBuilt, c.zlibBuilt);
}

std::array<std::int32_t, 3> countsOf(const Vec3i& n) { return {n[0], n[1], n[2]}; }

// A command line taken, and what it asks for.
struct Accepted {
    CommandLine line;
    MpiRequest want;
};

void PrintTo(const Accepted& a, std::ostream* os) { PrintTo(a.line, os); }

class AcceptedCommandLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLine, AsksForItsRequestAndPrintsNothing) {
    MpiRequest got;
    const MpiParsed parsed = parse(GetParam().line, got);
    const MpiRequest& want = GetParam().want;
    EXPECT_EQ(parsed, MpiParsed::ok);
    EXPECT_EQ(refusalLine(parsed), "");
    EXPECT_EQ(countsOf(got.nodes), countsOf(want.nodes));
    EXPECT_EQ(got.encoding, want.encoding);
    EXPECT_EQ(got.durable, want.durable);
    EXPECT_EQ(got.cleanOlderThan, want.cleanOlderThan);
    EXPECT_EQ(got.oneFile, want.oneFile);
}

const Vec3i driver{4, 4, 4};
constexpr Encoding ascii = Encoding::ascii;
constexpr Encoding raw = Encoding::raw;

INSTANTIATE_TEST_SUITE_P(
    Options, AcceptedCommandLine,
    ::testing::Values(
        Accepted{{{}}, {driver, ascii, false, -1, false}},
        Accepted{{{}, false}, {driver, ascii, false, -1, false}},
        Accepted{{{"37", "23", "11"}}, {{37, 23, 11}, ascii, false, -1, false}},
        Accepted{{{"2", "2", "2147483647"}}, {{2, 2, 2147483647}, ascii, false, -1, false}},
        Accepted{{{"--encoding", "ascii"}}, {driver, ascii, false, -1, false}},
        Accepted{{{"--encoding", "base64"}}, {driver, Encoding::base64, false, -1, false}},
        Accepted{{{"--encoding", "raw"}}, {driver, raw, false, -1, false}},
        Accepted{{{"--encoding", "raw"}, false}, {driver, raw, false, -1, false}},
        Accepted{{{"--encoding", "zlib"}}, {driver, Encoding::zlib, false, -1, false}},
        Accepted{{{"--encoding", "lz4"}}, {driver, Encoding::lz4, false, -1, false}},
        Accepted{{{"--encoding", "lzma"}}, {driver, Encoding::lzma, false, -1, false}},
        Accepted{{{"--durable"}}, {driver, ascii, true, -1, false}},
        Accepted{{{"--clean-older-than", "0"}}, {driver, ascii, false, 0, false}},
        Accepted{{{"--clean-older-than", "9223372036854775807"}},
                 {driver, ascii, false, 9223372036854775807LL, false}},
        Accepted{{{"--one-file"}}, {driver, raw, false, -1, true}},
        Accepted{{{"--one-file"}, false}, {driver, raw, false, -1, true}},
        Accepted{{{"--encoding", "raw", "--one-file"}}, {driver, raw, false, -1, true}},
        // One file in every encoding.
        Accepted{{{"--one-file", "--encoding", "ascii"}}, {driver, ascii, false, -1, true}},
        Accepted{{{"--encoding", "base64", "--one-file"}},
                 {driver, Encoding::base64, false, -1, true}},
        Accepted{{{"--one-file", "--encoding", "zlib"}}, {driver, Encoding::zlib, false, -1, true}},
        Accepted{{{"--one-file", "--encoding", "lz4"}}, {driver, Encoding::lz4, false, -1, true}},
        // Counts among the options, each option once.
        Accepted{{{"5", "--durable", "6", "--clean-older-than", "60", "7", "--one-file"}},
                 {{5, 6, 7}, raw, true, 60, true}}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return nameOf(info.param.line); });

// A command line refused, and the line printed for it.
struct Refused {
    CommandLine line;
    std::string printed;
};

void PrintTo(const Refused& r, std::ostream* os) { PrintTo(r.line, os); }

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, PrintsItsLine) {
    MpiRequest request;
    EXPECT_EQ(refusalLine(parse(GetParam().line, request)), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCommandLine,
    ::testing::Values(
        // Counts: none or three, each an int32 of at least 2, nothing else.
        Refused{{{"4", "4"}}, usage}, Refused{{{"4", "4", "4", "4"}}, usage},
        Refused{{{"4", "4", "x"}}, usage}, Refused{{{"4", "4", "4x"}}, usage},
        Refused{{{"4", "4", ""}}, usage}, Refused{{{"1", "4", "4"}}, usage},
        Refused{{{"4", "0", "4"}}, usage}, Refused{{{"4", "-4", "4"}}, usage},
        Refused{{{"4", "+4", "4"}}, usage}, Refused{{{"4", "4", "2147483648"}}, usage},
        Refused{{{"--verbose"}}, usage},
        // Each option at most once, with its value.
        Refused{{{"--encoding", "xml"}}, usage}, Refused{{{"--encoding"}}, usage},
        Refused{{{"4", "4", "4", "--encoding", "raw", "--encoding", "raw"}}, usage},
        Refused{{{"--durable", "--durable"}}, usage}, Refused{{{"--clean-older-than"}}, usage},
        Refused{{{"--clean-older-than", "-1"}}, usage},
        Refused{{{"--clean-older-than", "1x"}}, usage},
        Refused{{{"--clean-older-than", "9223372036854775808"}}, usage},
        Refused{{{"--clean-older-than", "5", "--clean-older-than", "5"}}, usage},
        Refused{{{"--one-file", "--one-file"}}, usage},
        // zlib only where it is built, in one file too; the usage first.
        Refused{{{"--one-file", "--encoding", "zlib"}, false}, noZlib},
        Refused{{{"--encoding", "zlib"}, false}, noZlib},
        Refused{{{"--encoding", "lz4"}, false}, noLz4},
        Refused{{{"--encoding", "lzma"}, false}, noLzma},
        Refused{{{"--one-file", "--encoding", "lzma"}, false}, noLzma},
        Refused{{{"4", "4", "--encoding", "zlib"}, false}, usage}),
    [](const ::testing::TestParamInfo<Refused>& info) { return nameOf(info.param.line); });

}  // namespace
