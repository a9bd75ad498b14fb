/*
 * Exercises error chains, in which each link holds a reference to its cause, together with the
 * texts made from system and errno codes. Wrapping moves the inner handle into the new outer link,
 * so reading starts at the outermost error and walks towards the root. Reference counts are
 * checked directly to show which handle or link keeps another alive. The text tests compare
 * against what the system itself returns, since its messages are not fixed by this code.
 */
#include "foundation/ErrorChain.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Copies the text out before the SharedString releases it. A null text becomes a visible marker,
// because building a std::string from null is undefined.
std::string text(const ErrorRef &chain) {
  SharedString s = errorChainToString(chain);
  return s.c_str() ? s.c_str() : "<null>";
}

} // namespace

TEST(ErrorChain, EmptyHandleReadsNoError) {
  ErrorRef none;
  EXPECT_FALSE(none);
  EXPECT_EQ(text(none), "No error");
  EXPECT_EQ(getErrorCode(none), 0);
  char buffer[32];
  errorChainToBuffer(none, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "No error");
}

TEST(ErrorChain, WrappedChainReadsOutermostFirstWithCodes) {
  ErrorRef inner = makeError("createPathImpl", -1, "Empty string argument");
  ErrorRef outer = wrapError(inner, "uninstallationMain", -2, "Uninstallation initialization failed.");
  // wrapError takes over the reference, which leaves the inner handle empty.
  EXPECT_FALSE(inner);
  EXPECT_EQ(text(outer),
            "[uninstallationMain] Uninstallation initialization failed. | [createPathImpl] Empty string argument");
  // The index counts links from the outermost. An index past the end or below zero reads as 0, the
  // same value as for no error.
  EXPECT_EQ(getErrorCode(outer, 0), -2);
  EXPECT_EQ(getErrorCode(outer, 1), -1);
  EXPECT_EQ(getErrorCode(outer, 2), 0);
  EXPECT_EQ(getErrorCode(outer, -1), 0);
}

TEST(ErrorChain, LinkTexts) {
  struct Row {
    const char *name;
    ErrorRef chain;
    const char *expected;
  };
  const std::string longMessage(5000, 'x');
  Row rows[] = {
      {"null where reads as the message alone", makeError(nullptr, 1, "message only"), "message only"},
      {"null format leaves the bracketed where and a blank", makeError("f", -1, nullptr), "[f] "},
      {"formatted arguments", makeError("g", -3, "%s=%d", "n", 42), "[g] n=42"},
      {"5000 characters keep their first 4095", makeError(nullptr, -1, "%s", longMessage.c_str()), nullptr},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (row.expected)
      EXPECT_EQ(text(row.chain), row.expected);
    else
      EXPECT_EQ(text(row.chain), std::string(4095, 'x'));
  }
}

TEST(ErrorChain, PushErrorPutsTheNewLinkFirst) {
  ErrorRef chain;
  pushError(chain, "first", -1, "one");
  EXPECT_EQ(text(chain), "[first] one");
  pushError(chain, "second", -2, "two");
  EXPECT_EQ(text(chain), "[second] two | [first] one");
  EXPECT_EQ(getErrorCode(chain), -2);
}

TEST(ErrorChain, AssignmentTakesTheNewReferenceFirst) {
  ErrorRef chain = makeError("a", -1, "root");
  pushError(chain, "b", -2, "top");
  ErrorChain *top = chain.get();
  ErrorRef &same = chain;
  // Self assignment through a reference: the count must end at 1 again, and dropping the old
  // reference first would free the link being assigned.
  chain = same;
  EXPECT_EQ(chain.get(), top);
  EXPECT_EQ(top->refCount, 1);

  // Assigning a link further down its own chain: the root must survive the drop of the top.
  ErrorChain *root = top->cause;
  // Building a handle from a raw pointer does not raise the count, which is why the next line does
  // it by hand. Without that, rootHandle and the top link would both release the same reference.
  ErrorRef rootHandle(root);
  ++root->refCount; // rootHandle holds its own reference
  chain = rootHandle;
  EXPECT_EQ(chain.get(), root);
  // The count goes from 2 (top link and rootHandle) to 3 with the assignment, then back to 2 when
  // the top link is freed and lets go of its cause.
  EXPECT_EQ(root->refCount, 2);
  EXPECT_EQ(text(chain), "[a] root");
}

TEST(ErrorChain, LinkHeldByASecondHandleSurvives) {
  ErrorRef inner = makeError("inner", -1, "x");
  ErrorRef keep = inner;
  EXPECT_EQ(keep.get()->refCount, 2);
  ErrorRef middle = wrapError(inner, "middle", -2, "y");
  ErrorRef outer = wrapError(middle, "outer", -3, "z");
  // Frees the outer link and then the middle one, each dropping its cause. The inner link stops
  // the cascade because keep still holds it, so its count goes from 2 to 1.
  outer.reset();
  EXPECT_FALSE(outer);
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep.get()->refCount, 1);
  EXPECT_EQ(keep.get()->cause, nullptr);
  EXPECT_EQ(text(keep), "[inner] x");
}

TEST(ErrorChain, BufferIsBoundedAndTerminated) {
  // size is what the function is told, not the real 80 bytes. It includes the terminator, so 20
  // leaves 19 characters: "[outer] top | [inne".
  struct Row {
    const char *name;
    bool empty;
    int size;
    const char *expected;
  };
  const Row rows[] = {
      {"size 1 leaves an empty text", false, 1, ""},
      {"No error cut to 4 characters", true, 5, "No e"},
      {"cut inside the second link", false, 20, "[outer] top | [inne"},
      {"whole text fits", false, 64, "[outer] top | [inner] root"},
      {"cut inside a where", false, 4, "[ou"},
  };
  ErrorRef root = makeError("inner", -1, "root");
  ErrorRef chain = wrapError(root, "outer", -2, "top");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[80];
    // Filling with a visible character makes a missing terminator show up as a longer text.
    memset(buffer, '#', sizeof buffer);
    errorChainToBuffer(row.empty ? ErrorRef() : chain, buffer, row.size);
    EXPECT_STREQ(buffer, row.expected);
  }
  char untouched[4] = "abc";
  // With size 0 there is no room even for a terminator, so nothing may be written.
  errorChainToBuffer(chain, untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST(ErrorTexts, SystemErrorTextsComeFromFormatMessage) {
  // Code 0 means no error and gives a null text, not an empty one.
  EXPECT_TRUE(formatSystemError(0).isNull());
  SharedString notFound = formatSystemError(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(notFound.isNull());
  std::string s = notFound.c_str();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(s.rfind("(2) ", 0), 0u) << s;
  // The system's own text follows, as FormatMessageW gives it.
  UniqueLocalMemory<wchar_t> message;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through the buffer argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS is
  // needed because no arguments are passed for placeholders in the message.
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, ERROR_FILE_NOT_FOUND, 1033, reinterpret_cast<wchar_t *>(message.put()), 0, nullptr);
  if (length == 0)
    GTEST_SKIP() << "FormatMessageW has no English system messages here";
  char expected[1024];
  // The given length excludes the terminator, so the conversion writes none. One byte is held back
  // for it, and a failed conversion (n = 0) ends as an empty text.
  int n = WideCharToMultiByte(CP_UTF8, 0, message.get(), static_cast<int>(length), expected, sizeof expected - 1,
                              nullptr, nullptr);
  expected[n > 0 ? n : 0] = '\0';
  EXPECT_EQ(s, std::string("(2) ") + expected);
  // A real message, with the line break the system ends it with.
  EXPECT_GT(s.size(), 6u);
  EXPECT_EQ(s.back(), '\n') << s;
}

TEST(ErrorTexts, SystemErrorsCarryTheCodeTheSubjectAndTheSystemText) {
  // The std::string copies the text before the temporary SharedString is destroyed at the end of
  // the statement.
  std::string text = formatSystemError(ERROR_DISK_FULL).c_str();
  ErrorRef withPath = makeSystemError("Writer::write", ERROR_DISK_FULL, "C:\\X\\readme.txt");
  EXPECT_EQ(getErrorCode(withPath), static_cast<int>(ERROR_DISK_FULL));
  // The subject and a colon go between the bracketed where and the system text. Without a subject
  // both are left out.
  EXPECT_EQ(std::string(errorChainToString(withPath).c_str()), "[Writer::write] C:\\X\\readme.txt: " + text);
  ErrorRef alone = makeSystemError("Writer::write", ERROR_DISK_FULL);
  EXPECT_EQ(std::string(errorChainToString(alone).c_str()), "[Writer::write] " + text);
}

TEST(ErrorTexts, SystemErrorTextGivesTheFallbackOnlyWithoutACode) {
  const std::string notFound = formatSystemError(ERROR_FILE_NOT_FOUND).c_str();
  std::string trimmed = notFound;
  while (!trimmed.empty() && isspace(static_cast<unsigned char>(trimmed.back())))
    trimmed.pop_back();
  // If the message had no line end, the trimmed and untrimmed rows below would expect the same
  // text and prove nothing.
  ASSERT_NE(trimmed, notFound) << "the system's message ends with its line end";
  struct Row {
    const char *name;
    unsigned long code;
    bool withoutLineEnd;
    std::string expected;
  } rows[] = {
      {"no code", 0, false, "<none>"},
      {"no code, without the line end", 0, true, "<none>"},
      {"a code", ERROR_FILE_NOT_FOUND, false, notFound},
      {"a code, without the line end", ERROR_FILE_NOT_FOUND, true, trimmed},
      {"a code without a message", 0x2fffffffUL, false, "(805306367) "},
      {"a code without a message, without the line end", 0x2fffffffUL, true, "(805306367)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::string(systemErrorText(row.code, "<none>", row.withoutLineEnd).c_str()), row.expected);
  }
}

TEST(ErrorTexts, UnknownSystemCodeGivesThePrefixAlone) {
  EXPECT_STREQ(formatSystemError(0x2fffffffUL).c_str(), "(805306367) ");
}

TEST(ErrorTexts, ErrnoTexts) {
  // Unlike formatSystemError, code 0 gives a prefix here and not a null text.
  EXPECT_STREQ(formatErrnoError(0).c_str(), "(0) ");
  SharedString noEntry = formatErrnoError(ENOENT);
  ASSERT_FALSE(noEntry.isNull());
  EXPECT_EQ(std::string(noEntry.c_str()).rfind("(2) ", 0), 0u);
  EXPECT_GT(strlen(noEntry.c_str()), 4u);
  EXPECT_LE(strlen(noEntry.c_str()), 127u);
}

TEST(FormatString, SnprintfSemanticsWithCutReported) {
  char buffer[16];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(formatString(buffer, 0, "%s", "abc"), 0);
  EXPECT_EQ(buffer[0], '#');
  // Ten characters need 11 bytes. With 10, the first nine are kept and terminated, and the result
  // is -1 rather than the length snprintf would report.
  EXPECT_EQ(formatString(buffer, 10, "%s", "0123456789"), -1);
  EXPECT_STREQ(buffer, "012345678");
  EXPECT_EQ(formatString(buffer, 11, "%s", "0123456789"), 10);
  EXPECT_STREQ(buffer, "0123456789");
}

TEST(ErrorChain, ReleaseOfALinkDropsOneReference) {
  ErrorRef root = makeError("root", -1, "r");
  ErrorRef keepRoot = root;
  ErrorRef chain = wrapError(root, "top", -2, "t");
  // The handle gives up its reference without dropping it, so the test now owns the link and must
  // release it itself.
  ErrorChain *top = chain.release();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(keepRoot.get()->refCount, 2);
  top->release(); // frees the top link and its reference of the root
  EXPECT_EQ(keepRoot.get()->refCount, 1);
  EXPECT_EQ(text(keepRoot), "[root] r");
}
