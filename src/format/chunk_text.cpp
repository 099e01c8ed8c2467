/*
 * Bytes go to the end of the current vector, and count as written and dropped while there is none.
 */
#include "format/chunk_text.h"

namespace domain::detail {

std::streamsize AppendBuf::xsputn(const char* s, std::streamsize n) {
    if (to) to->insert(to->end(), s, s + n);
    return n;
}

AppendBuf::int_type AppendBuf::overflow(int_type c) {
    if (to && !traits_type::eq_int_type(c, traits_type::eof()))
        to->push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

}  // namespace domain::detail
