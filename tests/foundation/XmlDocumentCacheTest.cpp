/*
 * Checks that a cache of parsed XML documents keyed by name looks up, replaces, survives failed
 * loads and grows as expected. Tests that need files use a fixture that gives each one its own
 * temporary folder: write() puts XML there and returns the path, which goes to load() under a key,
 * and find() then hands back the document or null. An error result that converts to false means
 * the load succeeded.
 */
#include "foundation/XmlDocumentCache.h"

#include "foundation/PXML.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class XmlDocumentCacheFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The test name plus the low 24 bits of the clock count keep repeated or parallel runs from
    // sharing a folder.
    folder = std::filesystem::temp_directory_path() /
             ("QuirnXmlCacheTest_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string write(const char *name, const std::string &content) {
    std::string file = (folder / name).string();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  std::filesystem::path folder;
};

} // namespace

TEST(XmlDocumentCache, NewCacheIsEmptyWithSixteenBuckets) {
  XmlDocumentCache cache;
  EXPECT_EQ(cache.bucketCount, 16u);
  EXPECT_EQ(cache.probeLimit, 4u);
  EXPECT_FLOAT_EQ(cache.maxLoad, 0.8f);
  EXPECT_FLOAT_EQ(cache.minLoad, 0.25f);
  EXPECT_EQ(cache.find("App"), nullptr);
  EXPECT_EQ(cache.find(nullptr), nullptr);
}

TEST_F(XmlDocumentCacheFiles, FindsByExactKeyAndReplacesOnReload) {
  XmlDocumentCache cache;
  std::string first = write("first.xml", "<Product><Name>one</Name></Product>");
  std::string second = write("second.xml", "<Product><Name>two</Name></Product>");
  ASSERT_FALSE(cache.load("App", first.c_str()));
  PXML *document = cache.find("App");
  ASSERT_NE(document, nullptr);
  EXPECT_STREQ(document->tags[document->FindPath(-1, "Product/Name")].text, "one");
  EXPECT_EQ(cache.find("app"), nullptr);
  // The qualified call reaches the base table's lookup, which gives a bucket rather than a
  // document.
  uint32_t bucket = cache.HashTable::find("App");

  ASSERT_FALSE(cache.load("App", second.c_str()));
  EXPECT_EQ(cache.count, 1u);
  EXPECT_EQ(cache.HashTable::find("App"), bucket);
  document = cache.find("App");
  EXPECT_STREQ(document->tags[document->FindPath(-1, "Product/Name")].text, "two");
}

TEST_F(XmlDocumentCacheFiles, FailedReloadKeepsOldDocument) {
  XmlDocumentCache cache;
  std::string good = write("good.xml", "<Product><Name>kept</Name></Product>");
  std::string broken = write("broken.xml", "<Product><Name>x</Nam></Product>");
  ASSERT_FALSE(cache.load("App", good.c_str()));
  PXML *before = cache.find("App");

  ErrorRef error = cache.load("App", broken.c_str());
  ASSERT_TRUE(error);
  // Byte 21 counts from zero: <Product> fills 0-8, <Name> 9-14, x is 15, and </Nam> ends at 21.
  EXPECT_EQ(std::string(errorChainToString(error).c_str()),
            "[PXML::ParseFileStrict] Failed parsing XML file: " + broken +
                " | Closing tag (</Nam>) at byte 21 doesn't match last opening tag (<Name>)");
  EXPECT_EQ(cache.find("App"), before);
  EXPECT_STREQ(before->tags[1].text, "kept");

  error = cache.load("Other", (folder / "missing.xml").string().c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_EQ(cache.find("Other"), nullptr);
  EXPECT_EQ(cache.count, 1u);
}

TEST_F(XmlDocumentCacheFiles, FourteenthKeyDoublesTable) {
  XmlDocumentCache cache;
  std::string file = write("doc.xml", "<A/>");
  // Thirteen keys in 16 buckets is a load of 0.8125, already above maxLoad 0.8, yet the table
  // doubles only when the next key arrives.
  for (int i = 0; i < 13; ++i)
    ASSERT_FALSE(cache.load(("key" + std::to_string(i)).c_str(), file.c_str()));
  EXPECT_EQ(cache.bucketCount, 16u);
  ASSERT_FALSE(cache.load("key13", file.c_str()));
  EXPECT_EQ(cache.bucketCount, 32u);
  for (int i = 0; i < 14; ++i)
    EXPECT_NE(cache.find(("key" + std::to_string(i)).c_str()), nullptr) << i;
}
