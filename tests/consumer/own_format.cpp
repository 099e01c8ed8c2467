// The consumer's own number formatter, under the name the library's has in
// its namespace: the library must go on using its own.
#include <cstring>

char* formatNumber(char* p, double) {
    std::memcpy(p, "0.00", 4);
    return p + 4;
}
