/*
 * Pins the size of the status record at 164 bytes.
 */
#include "support/status.h"

#include <gtest/gtest.h>

TEST(StatusLayout, RecordIs164Bytes) {
  EXPECT_EQ(sizeof(sStatus), 164u);
}
