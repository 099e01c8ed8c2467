# LZ4 (Debian: liblz4-dev) as the imported target Lz4::Lz4.
include(${CMAKE_CURRENT_LIST_DIR}/DomainFindCompressor.cmake)
domain_find_compressor(Lz4 lz4 lz4.h [[
  #include <lz4.h>
  int main() { return LZ4_compressBound(1) > 0 && LZ4_sizeofState() > 0 ? 0 : 1; }]])
