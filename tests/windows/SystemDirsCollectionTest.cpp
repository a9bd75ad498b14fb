/*
 * Looks up system folders by text ID and by number through one shared instance, and grows an
 * integer hash map past its starting size. A lookup reports through its ErrorRef and fills the
 * caller's SharedString, so the tests check the error first and the path after it.
 */
#include "windows/SystemDirsCollection.h"

#include "foundation/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemDirsCollection, KnownFoldersExist) {
  const char *ids[] = {"PROGRAM_FILES", "PROGRAM_FILES_COMMON", "APPDATA",
                       "LOCAL_APPDATA", "COMMON_APPDATA",       "DOCUMENTS"};
  for (const char *id : ids) {
    SCOPED_TRACE(id);
    ErrorRef error;
    SharedString path;
    SystemDirsCollection::getInstance().getDirectory(error, id, path, 0);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_NE(path.c_str(), nullptr);
    EXPECT_TRUE(isDirectory(path.c_str())) << path.c_str();
  }
  ErrorRef error;
  SharedString byName;
  SharedString byNumber;
  SystemDirsCollection::getInstance().getDirectory(error, "APPDATA", byName, 0);
  SystemDirsCollection::getInstance().getDirectory(error, 3, byNumber, 0);
  // Number 3 and the ID "APPDATA" must lead to the same folder.
  EXPECT_STREQ(byName.c_str(), byNumber.c_str());
}

TEST(SystemDirsCollection, RejectedIds) {
  struct Row {
    const char *name;
    const char *id;
    int numeric;
    int code;
    const char *text;
  };
  const Row rows[] = {
      {"empty", "", 0, -1, "[SystemDirsCollection::getDirectory] Empty system directory string ID"},
      {"null", nullptr, 0, -1, "[SystemDirsCollection::getDirectory] Empty system directory string ID"},
      {"lower case", "documents", 0, -2,
       "[SystemDirsCollection::getDirectory] Unknown system directory string ID: documents"},
      {"numeric 8", nullptr, 8, -2, "[SystemDirsCollection::getDirectory] Unknown system directory ID: 8"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef error;
    SharedString path("unchanged");
    // Rows with number 0 go through the text overload, null and "" included; the row with 8 goes
    // through the numeric one.
    if (row.numeric)
      SystemDirsCollection::getInstance().getDirectory(error, row.numeric, path, 0);
    else
      SystemDirsCollection::getInstance().getDirectory(error, row.id, path, 0);
    EXPECT_EQ(getErrorCode(error), row.code);
    EXPECT_STREQ(errorChainToString(error).c_str(), row.text);
    // A refused ID must leave the caller's string as it was.
    EXPECT_STREQ(path.c_str(), "unchanged");
  }
}

TEST(SystemDirsCollection, IntIntHashMapGrows) {
  IntIntHashMap map(10);
  for (int i = 0; i < 100; ++i)
    map.insert(i * 7, -i);
  EXPECT_EQ(map.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // Stored values run from 0 down to -99, so a 1 left here would show that find wrote nothing.
    int32_t value = 1;
    ASSERT_TRUE(map.find(i * 7, &value));
    EXPECT_EQ(value, -i);
  }
  // The keys are multiples of 7, so 3 is absent, and the lookup takes a null output pointer.
  EXPECT_FALSE(map.find(3, nullptr));
}

} // namespace
