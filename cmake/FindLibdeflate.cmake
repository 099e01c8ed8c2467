# libdeflate (Debian: libdeflate-dev) as the imported target
# Libdeflate::Libdeflate.
include(${CMAKE_CURRENT_LIST_DIR}/DomainFindCompressor.cmake)
domain_find_compressor(Libdeflate deflate libdeflate.h [[
  #include <libdeflate.h>
  int main() { libdeflate_free_compressor(libdeflate_alloc_compressor(6)); }]])
