# liblzma of XZ Utils (Debian: liblzma-dev) as the imported target
# Lzma::Lzma.
include(${CMAKE_CURRENT_LIST_DIR}/DomainFindCompressor.cmake)
domain_find_compressor(Lzma lzma lzma.h [[
  #include <lzma.h>
  int main() { return lzma_stream_buffer_bound(1) > 0 ? 0 : 1; }]])
