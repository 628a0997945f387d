#pragma once
// How a module carries resources on builds that are not Windows: it exports the C function
// kowin32_resources, which lists them. FindResourceA and FindResourceExA look the list up in
// the module they are given.
//
// type and name are texts ("COMPONENT_INFO") or, for integer identifiers, "#" and the number
// in decimal ("#10" for RT_RCDATA); both are compared case-insensitively. language is a
// MAKELANGID value; a lookup without a language (FindResourceA) takes the neutral language
// first, then any.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kowin32_resource {
  const char* type;
  const char* name;
  uint16_t language;
  const void* data;
  uint32_t size;
};

// Exported by a module with resources: the first of *count entries, which live as long as
// the module is loaded.
typedef const struct kowin32_resource* (*kowin32_resources_fn)(uint32_t* count);
#define KOWIN32_RESOURCES_SYMBOL "kowin32_resources"

#ifdef __cplusplus
}
#endif
