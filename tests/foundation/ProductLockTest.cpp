#include "foundation/ProductLock.h"

#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A product name of this test process alone, so that parallel test programs never meet.
std::string uniqueProduct(const char *name) {
  return std::string(name) + " " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(GetTickCount());
}

// The lock's name is the digest of the product's name: no character of the name reaches into
// the object namespace, and names that differ only in case share one lock.
TEST(ProductLock, NameIsADigestOfTheProductName) {
  struct Row {
    const char *name;
    const char *same;  // another spelling of the same product
    const char *other; // another product
  };
  const Row rows[] = {
      {"Quirn Sample Product", "QUIRN sample product", "Quirn Sample Product 2"},
      {"..\\..\\Global\\Evil", "..\\..\\global\\evil", "..\\..\\Global\\Evil."},
      {"Caf\xc3\xa9 Tool", "CAF\xc3\x89 TOOL", "Cafe Tool"},
      {"", "", " "},
  };
  const std::wstring prefix = L"Global\\QuirnProductLock.";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring name = ProductLock::objectName(row.name);
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0);
    std::wstring digest = name.substr(prefix.size());
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    EXPECT_EQ(ProductLock::objectName(row.same), name);
    EXPECT_NE(ProductLock::objectName(row.other), name);
  }
}

// While one holder has the lock another finds it busy, after telling once that it waits; once it
// is let go the other takes it.
TEST(ProductLock, SecondHolderWaitsThenFindsItBusyUntilTheFirstLetsGo) {
  const std::string product = uniqueProduct("Quirn Lock Test");
  ProductLock first, second;
  ASSERT_EQ(first.take(product.c_str(), 0), ProductLock::Outcome::kTaken);
  EXPECT_TRUE(first.isHeld());
  EXPECT_EQ(first.take(product.c_str(), 0), ProductLock::Outcome::kTaken) << "a holder takes it again";
  int told = 0;
  DWORD start = GetTickCount();
  EXPECT_EQ(second.take(product.c_str(), 300, [&] { ++told; }), ProductLock::Outcome::kBusy);
  EXPECT_GE(GetTickCount() - start, 250u) << "the wait is not given up early";
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(second.isHeld());
  ProductLock other;
  EXPECT_EQ(other.take(uniqueProduct("Another Product").c_str(), 0), ProductLock::Outcome::kTaken);
  first.release();
  told = 0;
  EXPECT_EQ(second.take(product.c_str(), 300, [&] { ++told; }), ProductLock::Outcome::kTaken);
  EXPECT_EQ(told, 0) << "a free lock is taken without waiting";
}

// A handle named in the environment that is not the product's lock is not adopted, and the
// variable is gone afterwards either way.
TEST(ProductLock, AdoptsOnlyAHandleToTheProductsLock) {
  const std::string product = uniqueProduct("Quirn Adopt Test");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"QuirnTests.ProductLock.NotALock");
  ASSERT_NE(event, nullptr);
  wchar_t text[32];
  swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(event)));
  for (const wchar_t *value : {static_cast<const wchar_t *>(text), L"zz", L"0", L"7fffffff"}) {
    SetEnvironmentVariableW(ProductLock::kHandOverVariable, value);
    ProductLock lock;
    EXPECT_FALSE(lock.adoptHandedOver(product.c_str()));
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(GetEnvironmentVariableW(ProductLock::kHandOverVariable, nullptr, 0), 0u);
  }
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(event, &flags)) << "the other handle stays open";
  CloseHandle(event);
}

// The hand-over makes the handle inheritable and names it for the next process; its end takes
// both back.
TEST(ProductLock, HandOverNamesTheHandleUntilItEnds) {
  const std::string product = uniqueProduct("Quirn Hand-over Test");
  ProductLock lock;
  EXPECT_FALSE(lock.handOver()) << "nothing to hand over";
  ASSERT_EQ(lock.take(product.c_str(), 0), ProductLock::Outcome::kTaken);
  ASSERT_TRUE(lock.handOver());
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(static_cast<HANDLE>(lock.handle()), &flags));
  EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
  wchar_t text[32] = L"";
  ASSERT_GT(GetEnvironmentVariableW(ProductLock::kHandOverVariable, text, 32), 0u);
  EXPECT_EQ(wcstoull(text, nullptr, 16), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lock.handle())));
  lock.endHandOver();
  ASSERT_TRUE(GetHandleInformation(static_cast<HANDLE>(lock.handle()), &flags));
  EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
  EXPECT_EQ(GetEnvironmentVariableW(ProductLock::kHandOverVariable, nullptr, 0), 0u);
}

} // namespace
