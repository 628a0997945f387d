// decorate_exports LIBRARY
//   Writes "@" for "$" in the names of the dynamic symbols of a 64-bit little-endian ELF shared
//   library, and rebuilds its symbol hash table. Windows libraries export __stdcall functions
//   under names like "_Name@8"; ELF linkers take an "@" in a symbol name for a version, so the
//   Linux stand-ins are linked with "_Name$8" and this tool gives them their real lookup names.
//   The library must be linked with --hash-style=sysv (a GNU hash table would need the symbols
//   reordered). Exit status 0 on success, 1 with a message otherwise.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t ElfHash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h << 4) + *p;
    uint32_t g = h & 0xF0000000u;
    if (g)
      h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

int Fail(const char* path, const char* what) {
  std::fprintf(stderr, "decorate_exports: %s: %s\n", path, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decorate_exports LIBRARY\n");
    return 2;
  }
  const char* path = argv[1];
  std::vector<char> image;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in)
      return Fail(path, "cannot open");
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (image.size() < sizeof(Elf64_Ehdr))
    return Fail(path, "not an ELF file");
  auto* eh = reinterpret_cast<Elf64_Ehdr*>(image.data());
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_ident[EI_DATA] != ELFDATA2LSB) {
    return Fail(path, "not a 64-bit little-endian ELF file");
  }
  if (eh->e_shoff == 0 || eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > image.size()) {
    return Fail(path, "no section headers");
  }
  auto* sections = reinterpret_cast<Elf64_Shdr*>(image.data() + eh->e_shoff);
  Elf64_Shdr* dynsym = nullptr;
  Elf64_Shdr* hash = nullptr;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type == SHT_DYNSYM)
      dynsym = &sections[i];
    if (sections[i].sh_type == SHT_HASH)
      hash = &sections[i];
    if (sections[i].sh_type == SHT_GNU_HASH)
      return Fail(path, "has a GNU hash table");
  }
  if (!dynsym || !hash || dynsym->sh_link >= eh->e_shnum)
    return Fail(path, "no dynamic symbols");
  Elf64_Shdr* dynstr = &sections[dynsym->sh_link];
  if (dynsym->sh_offset + dynsym->sh_size > image.size() ||
      dynstr->sh_offset + dynstr->sh_size > image.size() ||
      hash->sh_offset + hash->sh_size > image.size()) {
    return Fail(path, "sections out of the file");
  }
  auto* symbols = reinterpret_cast<Elf64_Sym*>(image.data() + dynsym->sh_offset);
  size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
  char* strings = image.data() + dynstr->sh_offset;

  // Names that share bytes with a renamed one (a linker may store one name as the tail of
  // another) would change with it: refuse them.
  std::vector<std::pair<size_t, size_t>> renamed;  // [start, end) in the string table
  for (size_t i = 1; i < count; ++i) {
    const char* name = strings + symbols[i].st_name;
    if (std::strchr(name, '$')) {
      renamed.emplace_back(symbols[i].st_name, symbols[i].st_name + std::strlen(name));
    }
  }
  for (size_t i = 1; i < count; ++i) {
    size_t start = symbols[i].st_name;
    for (const auto& r : renamed) {
      if (start > r.first && start < r.second)
        return Fail(path, "a name shares a renamed one");
    }
  }
  for (const auto& r : renamed) {
    for (size_t at = r.first; at < r.second; ++at) {
      if (strings[at] == '$')
        strings[at] = '@';
    }
  }

  auto* table = reinterpret_cast<uint32_t*>(image.data() + hash->sh_offset);
  uint32_t buckets = table[0];
  uint32_t chains = table[1];
  if (buckets == 0 || chains != count || (2 + buckets + chains) * 4 > hash->sh_size) {
    return Fail(path, "unexpected hash table");
  }
  uint32_t* bucket = table + 2;
  uint32_t* chain = bucket + buckets;
  std::memset(bucket, 0, buckets * 4);
  std::memset(chain, 0, chains * 4);
  for (uint32_t i = 1; i < chains; ++i) {
    uint32_t h = ElfHash(strings + symbols[i].st_name) % buckets;
    chain[i] = bucket[h];
    bucket[h] = i;
  }

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  if (!out)
    return Fail(path, "cannot write");
  return 0;
}
