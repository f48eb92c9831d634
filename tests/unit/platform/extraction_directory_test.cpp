// The run's extraction directory record: clearing it forgets the position
// behind the extracted payload too, which the launch hands to the Java side.
#include "platform/extraction_directory.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtractionDirectoryRecord, ClearingForgetsTheUnextractedPositionToo) {
    setExtractionDirectory("C:\\temp\\kvn1");
    setUnextractedPosition(4096);
    clearExtractionDirectory();
    EXPECT_EQ(extractionDirectory(), "");
    EXPECT_EQ(getUnextractedPosition(), 0u);
    setExtractionDirectory("C:\\temp\\kvn2");
    EXPECT_EQ(getUnextractedPosition(), 0u) << "a new directory starts with nothing extracted";
}

}  // namespace
