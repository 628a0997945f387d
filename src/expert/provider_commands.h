#pragma once
// The provider commands that the expert acts on, named as other parts of the PXI software stack
// send them (provider, command), in the order the expert tries them. For hosts and tools that
// tell a user which commands there are; the dispatch itself is in host_events.cpp.
#include <cstddef>

struct sProviderCommandName {
  const char* provider;
  const char* command;
};

size_t ProviderCommandCount();
// REQUIRES: i < ProviderCommandCount().
sProviderCommandName ProviderCommandAt(size_t i);
