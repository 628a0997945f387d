// Dynamic loading when memory runs out. This executable's global operator new fails on request
// (support/failing_new.h).
#include <gtest/gtest.h>

#include <string>

#include "support/dynlib.h"
#include "support/failing_new.h"

namespace {

// The name's conversion finds no memory: -52000 with the short memory-full payload, and nothing
// is loaded.
TEST(KodynlibLoadMemory, AConversionWithoutMemoryGivesTheMemoryFullPayload) {
  sErrorPayload p;
  failing_new::Arm(1);
  EXPECT_EQ(nullptr, kodynlib_load("kopxie_dynlib_probe.dll", p));
  EXPECT_FALSE(failing_new::Armed());
  EXPECT_EQ(kStatusErrNoMemory, p.code);
  const auto line = PayloadFindMember(p.text, "line");
  ASSERT_TRUE(line);
  EXPECT_EQ("{\"error_constant\":\"koplexerr_memoryFull\",\"file\":\"dynlib.cpp\",\"line\":" +
                std::to_string(static_cast<uint32_t>(line->number)) + ",\"component\":\"koPXIe\"}",
            p.text);
}

}  // namespace
