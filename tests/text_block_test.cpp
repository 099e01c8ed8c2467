// The text block used as its header allows, misuse included: every use
// writes exactly the text put, nothing before the block's storage is read and
// the block's end writes what it still holds.
#include "text/text_block.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

using namespace domain;
using namespace domain::detail;

namespace {

// The smallest block there is.
constexpr std::size_t smallest = 2 * TextBlock::entryRoom;

// A text of n characters that shows where a piece went missing or doubled.
std::string counting(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

struct Use {
    const char* name;
    std::size_t chars;         // the block's size
    void (*use)(TextBlock& b); // what is done with it; its end comes after
    std::string text;          // what the stream holds at the end
};

void PrintTo(const Use& u, std::ostream* os) { *os << u.name; }

class TextBlockUse : public ::testing::TestWithParam<Use> {};

}  // namespace

TEST_P(TextBlockUse, WritesExactlyWhatWasPut) {
    std::ostringstream out;
    {
        TextBlock b(out, GetParam().chars);
        GetParam().use(b);
    }
    EXPECT_EQ(out.str(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Uses, TextBlockUse,
    ::testing::Values(
        Use{"HeldTextWrittenAtTheEnd", textBlockChars, [](TextBlock& b) { b.put("abc"); }, "abc"},
        Use{"RepeatedEntry", textBlockChars,
            [](TextBlock& b) { b.repeatLast(b.putEntry(1.5), 2); }, "1.5 1.5 1.5 "},
        Use{"UnitOfZero", textBlockChars,
            [](TextBlock& b) {
                b.put("ab");
                b.repeatLast(0, 3);
            },
            "ab"},
        Use{"UnitLongerThanWhatWasPut", textBlockChars,
            [](TextBlock& b) {
                b.put("ab");
                b.repeatLast(5, 2);
            },
            "ab"},
        Use{"RepeatAfterFlush", textBlockChars,
            [](TextBlock& b) {
                b.put("ab");
                b.flush();
                b.repeatLast(2, 3);
            },
            "ab"},
        Use{"UnitLongerThanHalfTheBlock", smallest,
            [](TextBlock& b) {
                b.put(counting(80));
                b.repeatLast(80, 3);
            },
            counting(80) + counting(80) + counting(80) + counting(80)},
        Use{"UnitLongerThanTheBlock", smallest,
            [](TextBlock& b) {
                b.put(counting(300));
                b.repeatLast(300, 2);
            },
            counting(300)}),
    [](const ::testing::TestParamInfo<Use>& info) { return std::string(info.param.name); });

// While an exception is on its way the block's end writes nothing, so that
// it cannot throw a second one.
TEST(TextBlock, EndWritesNothingDuringUnwinding) {
    std::ostringstream out;
    bool caught = false;
    try {
        TextBlock b(out);
        b.put("abc");
        throw 1;
    } catch (int) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(out.str(), "");
}

// Only an exception thrown since the block was made stops its end: a block
// made and ended within a destructor that runs during unwinding writes.
TEST(TextBlock, MadeDuringUnwindingWritesAtItsEnd) {
    struct WritesAtItsEnd {
        std::ostream& to;
        ~WritesAtItsEnd() {
            TextBlock b(to);
            b.put("abc");
        }
    };
    std::ostringstream out;
    try {
        WritesAtItsEnd w{out};
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(out.str(), "abc");
}
