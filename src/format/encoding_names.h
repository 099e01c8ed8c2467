#ifndef DOMAIN_ENCODING_NAMES_H
#define DOMAIN_ENCODING_NAMES_H

// The encodings' names as the programs' command lines, the tools and the
// tests spell them: one table, read both ways. Not installed.

#include <array>
#include <string_view>
#include <utility>

#include <domain/encoding.h>

namespace domain::detail {

// Each encoding with its name, in the enumeration's order.
inline constexpr std::array<std::pair<std::string_view, Encoding>, 6> encodingNames{{
    {"ascii", Encoding::ascii},
    {"base64", Encoding::base64},
    {"raw", Encoding::raw},
    {"zlib", Encoding::zlib},
    {"lz4", Encoding::lz4},
    {"lzma", Encoding::lzma},
}};

// The encoding's name; "unknown" for a value that is none of the six.
inline const char* nameOf(Encoding e) {
    for (const auto& [name, encoding] : encodingNames)
        if (encoding == e) return name.data();
    return "unknown";
}

// Sets e to the encoding of that name and says whether there is one.
inline bool encodingNamed(std::string_view name, Encoding& e) {
    for (const auto& [known, encoding] : encodingNames)
        if (known == name) {
            e = encoding;
            return true;
        }
    return false;
}

}  // namespace domain::detail

#endif
