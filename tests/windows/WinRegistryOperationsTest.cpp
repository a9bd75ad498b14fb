/*
 * Runs the registry operations against the real registry under HKEY_CURRENT_USER and checks return
 * codes, converted text and what is left behind. TestKey gives a test its own subtree, and its
 * setters, like the probes keyExists, valueExists and readStored, call Windows directly, so an
 * error in the tested code can't hide itself in both the write and the check. Many tests walk a
 * table of rows that share one key, so a row either wipes the subtree first or uses names of its
 * own. Environment variables, the fault hook and root mappings are process-wide state, which a
 * test must put back before it ends.
 */
#include "windows/WinRegistryOperations.h"

#include "foundation/FileFaults.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A per-test key below HKCU\Software\QuirnTests, deleted with its subtree at the end.
class TestKey {
public:
  // Clears what an interrupted run may have left behind, since the destructor doesn't run then.
  // The key itself isn't created here: it appears with the first setter or operation that writes
  // below it.
  explicit TestKey(const std::string &unique) : path("Software\\QuirnTests\\" + unique) {
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(path).c_str());
  }
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, wide(path).c_str()); }
  // A null name writes the key's default value, and an empty sub means the test key itself.
  // Missing levels of sub are created on the way, so setString("a\\b\\c", ...) makes three keys
  // and puts the value in the deepest one.
  void setString(const std::string &sub, const char *name, const std::string &value, DWORD type = REG_SZ) {
    UniqueKey key = create(sub);
    std::wstring data = wide(value);
    // The byte count includes the terminating null, as Windows expects for string types: "x" is
    // stored as 2 units, 4 bytes.
    RegSetValueExW(key.get(), name ? wide(name).c_str() : nullptr, 0, type,
                   reinterpret_cast<const BYTE *>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  void setDword(const std::string &sub, const char *name, DWORD value) {
    UniqueKey key = create(sub);
    RegSetValueExW(key.get(), wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  }
  // The length comes from the string object, not from a terminator, so zero bytes inside or at the
  // end of the data are stored too.
  void setBinary(const std::string &sub, const char *name, const std::string &bytes) {
    UniqueKey key = create(sub);
    RegSetValueExW(key.get(), wide(name).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE *>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
  }
  // Copies the text into a std::wstring because the converted buffer belongs to the local object.
  // A null result becomes an empty string, since a std::wstring can't be built from a null
  // pointer.
  static std::wstring wide(const std::string &text) {
    WideNarrowString converted(text.c_str());
    return converted.wide() ? converted.wide() : L"";
  }
  // Relative to HKEY_CURRENT_USER and without the root's name, because the operations take the
  // root as a separate argument.
  const std::string path;

private:
  // Opens the key or creates it with all its missing parents. A failure is recorded without ending
  // the test, so the setter that called it still goes on with the handle it gets.
  UniqueKey create(const std::string &sub) {
    UniqueKey key;
    std::string full = sub.empty() ? path : path + "\\" + sub;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS);
    return key;
  }
};

// A failed open of whatever kind counts as absence, not only a missing key.
bool keyExists(const std::string &path) {
  UniqueKey key;
  return RegOpenKeyExW(HKEY_CURRENT_USER, TestKey::wide(path).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// An empty name asks for the default value. The query passes no buffers, so it tests presence
// alone, whatever the value's type or size.
bool valueExists(const std::string &path, const char *name) {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, TestKey::wide(path).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return false;
  return RegQueryValueExW(key.get(), TestKey::wide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TEST(WinRegistryOperations, DeleteKeyRemovesOnlyTheGivenLevelsDeepestFirst) {
  TestKey key("RegDeleteKey");
  struct Row {
    const char *name;
    std::vector<std::string> create; // below the test key
    std::string path;                // below the test key
    // Counted from the end of the path. With "a/b\\c" and 2, c goes first and then b, while a
    // stays; the result is the number of keys really deleted, so a missing level adds nothing.
    int levels;
    int result;
    std::vector<std::string> kept;
    std::vector<std::string> gone;
  } rows[] = {
      {"two of three levels", {"a\\b\\c"}, "a/b\\c", 2, 2, {"a"}, {"a\\b"}},
      {"a key that gained a subkey stays, and so does its parent", {"a\\b\\extra"}, "a\\b", 2, 0, {"a\\b\\extra"}, {}},
      {"a missing deeper level does not stop the next", {"a"}, "a\\b", 2, 1, {}, {"a"}},
      {"more levels than components deletes nothing", {"a"}, "a", 10, 0, {"a"}, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one test key, so the keys an earlier row kept would otherwise spoil the
    // "gone" checks of the next.
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey::wide(key.path).c_str());
    // The value shows that deleteKey goes by subkeys alone: c in the first row holds "v" and is
    // still deleted. removeCreatedKeys, tested below, spares such a key.
    for (const std::string &sub : row.create)
      key.setString(sub, "v", "x");
    // The fixed part adds three components, so path "a" has four in all. The row asking for 10
    // levels exceeds that and must delete nothing, not stop at the top.
    std::string full = key.path + "\\" + row.path;
    EXPECT_EQ(WinRegistryOperations::deleteKey("HKEY_CURRENT_USER", full.c_str(), row.levels), row.result);
    for (const std::string &sub : row.kept)
      EXPECT_TRUE(keyExists(key.path + "\\" + sub)) << sub;
    for (const std::string &sub : row.gone)
      EXPECT_FALSE(keyExists(key.path + "\\" + sub)) << sub;
  }
  // Refused arguments give -1, which keeps them apart from 0, a valid call that deleted nothing.
  // The test key still exists at this point because the last row kept its subkey a.
  EXPECT_EQ(WinRegistryOperations::deleteKey(nullptr, "x", 1), -1);
  EXPECT_EQ(WinRegistryOperations::deleteKey("HKEY_CURRENT_USER", nullptr, 1), -1);
  EXPECT_EQ(WinRegistryOperations::deleteKey("HKEY_CURRENT_USER", key.path.c_str(), 0), -1);
  EXPECT_TRUE(keyExists(key.path));
}

TEST(WinRegistryOperations, RemoveCreatedKeysKeepsWhatGainedContentAndFailsOnlyOnAFailedDeletion) {
  TestKey key("RegRemoveCreated");
  struct Row {
    const char *name;
    // Made through createKey and not setString, because setString would leave a value in the key
    // and that already counts as gained content.
    std::string created;               // made empty, below the test key
    std::vector<std::string> subkeys;  // gained from elsewhere, below the test key
    std::vector<std::string> valuesIn; // a value gained from elsewhere, in these keys
    std::string path;                  // below the test key
    int levels;
    bool deletionFails;
    // True means that no deletion failed, not that all levels are gone: keys kept for their new
    // content and levels already missing count as success. Asking for more levels than the path
    // has is false here, where deleteKey gives 0.
    bool result;
    std::vector<std::string> kept;
    std::vector<std::string> gone;
  } rows[] = {
      {"empty levels go", "a\\b\\c", {}, {}, "a\\b\\c", 2, false, true, {"a"}, {"a\\b"}},
      {"a key that gained a subkey stays with its parent",
       "a\\b",
       {"a\\b\\x"},
       {},
       "a\\b",
       2,
       false,
       true,
       {"a\\b\\x"},
       {}},
      {"a key that gained a value stays with its parent", "a\\b", {}, {"a\\b"}, "a\\b", 2, false, true, {"a\\b"}, {}},
      {"a parent that gained a value stays", "a\\b", {}, {"a"}, "a\\b", 2, false, true, {"a"}, {"a\\b"}},
      {"a level that is gone counts as removed", "a", {}, {}, "a\\b", 2, false, true, {}, {"a"}},
      {"a deletion that fails is a failure", "a\\b", {}, {}, "a\\b", 2, true, false, {"a\\b"}, {}},
      {"more levels than components is a failure", "a", {}, {}, "a", 10, false, false, {"a"}, {}},
  };
  // A static member of a local struct serves as a plain function pointer for the hook. It answers
  // with a failure for registry operations alone and lets other kinds through.
  struct Refuse {
    static FileFaults::Fault hook(FileFaults::Operation operation, const char *) {
      return operation == FileFaults::Operation::Registry ? FileFaults::Fault::RegistryFailure
                                                          : FileFaults::Fault::None;
    }
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey::wide(key.path).c_str());
    // The subtree was just wiped, so at least one level must be new and the count positive. The
    // assertions that can leave the test stand before the hook is armed, so they can't leave it
    // set for later tests.
    ASSERT_GT(WinRegistryOperations::createKey("HKEY_CURRENT_USER", (key.path + "\\" + row.created).c_str()), 0);
    for (const std::string &sub : row.subkeys)
      ASSERT_GT(WinRegistryOperations::createKey("HKEY_CURRENT_USER", (key.path + "\\" + sub).c_str()), 0);
    for (const std::string &sub : row.valuesIn)
      key.setString(sub, "foreign", "x");
    std::string full = key.path + "\\" + row.path;
    if (row.deletionFails)
      FileFaults::arm(&Refuse::hook);
    bool result = WinRegistryOperations::removeCreatedKeys("HKEY_CURRENT_USER", full.c_str(), row.levels);
    // Taken off right after the one call, so the fault can't reach the next row's setup. It is
    // harmless for rows that armed nothing.
    FileFaults::arm(nullptr);
    EXPECT_EQ(result, row.result);
    for (const std::string &sub : row.kept)
      EXPECT_TRUE(keyExists(key.path + "\\" + sub)) << sub;
    for (const std::string &sub : row.gone)
      EXPECT_FALSE(keyExists(key.path + "\\" + sub)) << sub;
  }
  EXPECT_FALSE(WinRegistryOperations::removeCreatedKeys(nullptr, "x", 1));
  EXPECT_FALSE(WinRegistryOperations::removeCreatedKeys("HKEY_NOWHERE", key.path.c_str(), 1));
  EXPECT_FALSE(WinRegistryOperations::removeCreatedKeys("HKEY_CURRENT_USER", key.path.c_str(), 0));
  EXPECT_TRUE(keyExists(key.path));
}

TEST(WinRegistryOperations, DeleteValueReportsWindowsCodes) {
  TestKey key("RegDeleteValue");
  key.setString("", "Named", "x");
  key.setString("", nullptr, "default");
  key.setString("", "Other", "y");
  // The lower-case root shows that root names are matched without regard to case.
  EXPECT_EQ(WinRegistryOperations::deleteValue("hkey_current_user", key.path.c_str(), "Named"), 0);
  EXPECT_FALSE(valueExists(key.path, "Named"));
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_CURRENT_USER", key.path.c_str(), "Named"), ERROR_FILE_NOT_FOUND);
  // The empty name addresses the default value, the one written above with a null name. A null
  // name passed to deleteValue is refused instead, with -1.
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_CURRENT_USER", key.path.c_str(), ""), 0);
  EXPECT_FALSE(valueExists(key.path, ""));
  EXPECT_TRUE(valueExists(key.path, "Other"));
  // A missing key gives the same Windows code as a missing value, so a caller can't tell the two
  // apart by the code.
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_CURRENT_USER", (key.path + "\\Missing").c_str(), "Other"),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_NOWHERE", key.path.c_str(), "Other"), -1);
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_CURRENT_USER", key.path.c_str(), nullptr), -1);
  EXPECT_TRUE(valueExists(key.path, "Other"));
}

TEST(WinRegistryOperations, ReadValueConvertsEachType) {
  TestKey key("RegReadValue");
  key.setString("", "Text", "plain");
  key.setString("", "Expand", "%QUIRN_REG_TEST%\\x", REG_EXPAND_SZ);
  key.setDword("", "Number", 0xBEEF);
  // The explicit length 3 keeps the trailing zero byte, which must come back as the last pair of
  // "01ab00".
  key.setBinary("", "Bytes", std::string("\x01\xab\x00", 3));
  // Set in the test's own process so that the expansion has a known result: "%QUIRN_REG_TEST%\\x"
  // reads as "C:\\Env\\x".
  SetEnvironmentVariableW(L"QUIRN_REG_TEST", L"C:\\Env");
  struct Row {
    const char *name;
    const char *root;
    std::string keyPath;
    const char *value;
    int result;
    const char *text;
  } rows[] = {
      {"string", "HKEY_CURRENT_USER", key.path, "Text", 0, "plain"},
      {"root in lower case, slashes", "hkey_current_user", "Software/QuirnTests/RegReadValue", "Text", 0, "plain"},
      {"expandable string", "HKEY_CURRENT_USER", key.path, "Expand", 0, "C:\\Env\\x"},
      {"dword in upper-case hex", "HKEY_CURRENT_USER", key.path, "Number", 0, "BEEF"},
      {"binary as lower-case pairs", "HKEY_CURRENT_USER", key.path, "Bytes", 0, "01ab00"},
      {"missing value", "HKEY_CURRENT_USER", key.path, "None", ERROR_FILE_NOT_FOUND, ""},
      {"missing key", "HKEY_CURRENT_USER", key.path + "\\Nope", "Text", ERROR_FILE_NOT_FOUND, ""},
      {"rejected root", "HKEY_NOWHERE", key.path, "Text", -1, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Starts empty, so the failing rows, which expect "", hold whether the call clears the buffer
    // or leaves it alone.
    char buffer[64] = "";
    EXPECT_EQ(WinRegistryOperations::readValue(row.root, row.keyPath.c_str(), row.value, buffer, sizeof buffer, false),
              row.result);
    EXPECT_STREQ(buffer, row.text);
  }
  // A null value removes the variable, so tests that run later in this process don't see it.
  SetEnvironmentVariableW(L"QUIRN_REG_TEST", nullptr);
}

TEST(WinRegistryOperations, WildcardKeysExpandLevelByLevel) {
  TestKey key("RegWildcard");
  key.setString("App 1.0\\Setup", "Path", "C:\\One");
  key.setString("App 2.0\\Setup", "Other", "x");
  key.setString("Tool\\Setup", "Path", "C:\\Tool");
  key.setString("Preferred", "Path", "C:\\Preferred");
  struct Row {
    const char *name;
    std::string keyPath;
    // A full path below the root, tried before the wildcard path; empty stands for passing null.
    // When it is missing and the wildcard finds nothing, its code, ERROR_FILE_NOT_FOUND, is
    // returned and not the 1 for "no subkey matched".
    std::string preferred;
    // 1 means no subkey fitted the wildcard; ERROR_FILE_NOT_FOUND means paths were formed but none
    // gave the value. "T*l\\Setup" shows the difference: the prefix T matches Tool, the l is
    // appended to the whole name, and the resulting "Tooll\\Setup" doesn't exist.
    int result;
    const char *text;
  } rows[] = {
      {"first expanded key holding the value", key.path + "\\App *\\Setup", "", 0, "C:\\One"},
      {"wildcard matching every subkey", key.path + "\\*\\Setup", "", 0, "C:\\One"},
      {"preferred key first", key.path + "\\*\\Setup", key.path + "\\Preferred", 0, "C:\\Preferred"},
      {"no subkey matches the prefix", key.path + "\\Nothing*\\Setup", "", 1, ""},
      {"matching keys without the value", key.path + "\\App 2*\\Setup", "", ERROR_FILE_NOT_FOUND, ""},
      {"missing preferred key and no match give the preferred key's code", key.path + "\\Nothing*", key.path + "\\Gone",
       ERROR_FILE_NOT_FOUND, ""},
      {"a wildcard in every level", key.path + "\\App*\\S*", "", 0, "C:\\One"},
      {"text after the wildcard is appended to the whole subkey name", key.path + "\\T*l\\Setup", "",
       ERROR_FILE_NOT_FOUND, ""},
      {"prefix compares case-sensitively", key.path + "\\app *\\Setup", "", 1, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[64] = "";
    int result = WinRegistryOperations::findMatchingValue(
        "HKEY_CURRENT_USER", row.keyPath.c_str(), "Path", buffer, sizeof buffer,
        row.preferred.empty() ? nullptr : row.preferred.c_str(), '*', false);
    EXPECT_EQ(result, row.result);
    EXPECT_STREQ(buffer, row.text);
  }
  // Left without initial content because only the return code is checked for a rejected root.
  char buffer[8];
  EXPECT_EQ(WinRegistryOperations::findMatchingValue("HKEY_NONE", "a\\*", "Path", buffer, 8, nullptr, '*', false), -1);
}

TEST(WinRegistryOperations, MatchesWholeSubkeyNames) {
  TestKey key("RegMatch");
  key.setString("Product-1", "Version", "1.5");
  key.setString("Product-1", nullptr, "default one");
  key.setString("Product-2", "Version", "2.1");
  key.setString("Product-2", "Location", "C:\\Two");
  // A number among the strings: asking for it must end in code 1 and not in converted text, unlike
  // readValue, which gives hexadecimal.
  key.setDword("Product-2", "Count", 3);
  // Contains "Product-3" but has a letter before it, so the expression "Product-3" must not select
  // it: the whole subkey name has to match.
  key.setString("XProduct-3", "Location", "C:\\Three");
  std::string slashed = "Software/QuirnTests/RegMatch";
  struct Row {
    const char *name;
    const char *root;
    std::string keyPath;
    const char *matchKey;
    const char *value;
    // This and matchValue form an optional second test on the subkey; null for both leaves it out.
    // With "2\\..*" on Version, Product-1 fails with 1.5 and Product-2 passes with 2.1, so its
    // Location is returned.
    const char *matchValueName;
    const char *matchValue;
    int code;
    const char *text;
    const char *error;
  } rows[] = {
      {"first match in enumeration order", "HKEY_CURRENT_USER", key.path, "Product-\\d", "Version", nullptr, nullptr, 0,
       "1.5", ""},
      {"default value", "HKEY_CURRENT_USER", slashed, "Product-1", nullptr, nullptr, nullptr, 0, "default one", ""},
      {"value test passes the first", "HKEY_CURRENT_USER", key.path, "Product-.*", "Location", "Version", "2\\..*", 0,
       "C:\\Two", ""},
      {"part of a name does not match", "HKEY_CURRENT_USER", key.path, "Product-3", "Location", nullptr, nullptr, 2, "",
       "[WinRegistryOperations::getWinRegStrMatch] Matching key does not exist"},
      {"no value matches", "HKEY_CURRENT_USER", key.path, "Product-.*", "Location", "Version", "9.*", 2, "",
       "[WinRegistryOperations::getWinRegStrMatch] Matching key does not exist"},
      {"number is no string", "HKEY_CURRENT_USER", key.path, "Product-2", "Count", nullptr, nullptr, 1, "",
       "[WinRegistryOperations::getWinRegStrMatch] Could not read string from value: Count"},
      {"empty place", "", key.path, "x", "v", nullptr, nullptr, -1, "",
       "[WinRegistryOperations::getWinRegStrMatch] Registry place and key name are requried"},
      {"unknown place", "HKEY_NOWHERE", key.path, "x", "v", nullptr, nullptr, -2, "",
       "[WinRegistryOperations::getWinRegStrMatch] Invalid registry place specified (HKEY_NOWHERE)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef error;
    SharedString out;
    WinRegistryOperations::getWinRegStrMatch(error, out, row.root, row.keyPath.c_str(), row.matchKey, row.value,
                                             row.matchValueName, row.matchValue);
    EXPECT_EQ(getErrorCode(error), row.code);
    // The output string may hold no text at all after an error, and a null pointer there counts as
    // empty.
    EXPECT_STREQ(out.c_str() ? out.c_str() : "", row.text);
    // Rows that succeed have an empty text here, and the error chain isn't looked at for them.
    if (row.error[0]) {
      EXPECT_STREQ(errorChainToString(error).c_str(), row.error);
    }
  }
}

TEST(WinRegistryOperations, InvalidExpressionIsAnErrorNotAnException) {
  TestKey key("RegBadRegex");
  key.setString("Product-1", "Version", "1.5");
  // Each pair is a key expression and an optional value expression. The first pair is broken in
  // the key part, the second only in the value part, so both places where an expression is used
  // are covered.
  const char *expressions[][2] = {{"Product-(", nullptr}, {"Product-1", "1.5("}};
  for (const auto &pair : expressions) {
    SCOPED_TRACE(pair[0]);
    ErrorRef error;
    SharedString out;
    EXPECT_NO_THROW(WinRegistryOperations::getWinRegStrMatch(error, out, "HKEY_CURRENT_USER", key.path.c_str(), pair[0],
                                                             "Version", pair[1] ? "Version" : nullptr, pair[1]));
    EXPECT_EQ(getErrorCode(error), -3);
    std::string text = errorChainToString(error).c_str();
    // Only the start is compared: it names the expression that failed, while the wording after the
    // colon is left open.
    std::string start = std::string("[WinRegistryOperations::getWinRegStrMatch] Invalid regular expression (") +
                        (pair[1] ? pair[1] : pair[0]) + "): ";
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
  }
}

} // namespace

namespace {

// Raw type and bytes of a stored value; type 0 when it cannot be read.
struct StoredValue {
  DWORD type = 0;
  std::string bytes;
};

// Leaves type 0 and no bytes if the key or value is missing, or if the data exceeds the 256-byte
// buffer. The query sets size to the stored length, so the bytes of a string include its
// terminator.
StoredValue readStored(const std::string &path, const char *name) {
  StoredValue stored;
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, TestKey::wide(path).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return stored;
  BYTE data[256];
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegQueryValueExW(key.get(), TestKey::wide(name).c_str(), nullptr, &type, data, &size) == ERROR_SUCCESS) {
    stored.type = type;
    stored.bytes.assign(reinterpret_cast<const char *>(data), size);
  }
  return stored;
}

// The count must include the terminator and not go past it: L"plain" takes 6 units, which gives 12
// bytes.
std::string utf16Bytes(const wchar_t *text, size_t unitsWithTerminator) {
  return std::string(reinterpret_cast<const char *>(text), unitsWithTerminator * sizeof(wchar_t));
}

TEST(WinRegistryOperations, CreateKeyCountsOnlyTheLevelsItMade) {
  TestKey key("RegCreateKey");
  // Makes the test key exist beforehand, so that only the levels below it enter the counts: 3 for
  // one, two and three, then 0 for the same path, then 2 for side and leaf below the existing one.
  key.setString("", "present", "x");
  std::string deep = key.path + "\\one\\two/three";
  EXPECT_EQ(WinRegistryOperations::createKey("HKEY_CURRENT_USER", deep.c_str()), 3);
  EXPECT_TRUE(keyExists(key.path + "\\one\\two\\three"));
  EXPECT_EQ(WinRegistryOperations::createKey("HKEY_CURRENT_USER", deep.c_str()), 0);
  EXPECT_EQ(WinRegistryOperations::createKey("HKEY_CURRENT_USER", (key.path + "\\one\\side\\leaf").c_str()), 2);
  // A refused root or path gives 0, the same as a key that already existed, so the count alone
  // doesn't prove that the key is there.
  EXPECT_EQ(WinRegistryOperations::createKey("HKEY_NOWHERE", deep.c_str()), 0);
  EXPECT_EQ(WinRegistryOperations::createKey("HKEY_CURRENT_USER", nullptr), 0);
  // The count is what undoes the creation: deleting that many levels leaves the older keys.
  EXPECT_EQ(WinRegistryOperations::deleteKey("HKEY_CURRENT_USER", (key.path + "\\one\\side\\leaf").c_str(), 2), 2);
  EXPECT_TRUE(keyExists(key.path + "\\one\\two\\three"));
  EXPECT_FALSE(keyExists(key.path + "\\one\\side"));
}

TEST(WinRegistryOperations, SetValueConvertsTextByTypeName) {
  TestKey key("RegSetValue");
  // "10" is read as hexadecimal, so it is 16, stored with the lowest byte first.
  const std::string bytesOf16("\x10\x00\x00\x00", 4);
  struct Row {
    const char *name;
    const char *type;
    const char *text;
    DWORD storedType;
    std::string storedBytes;
    // The expandable rows skip this because reading would expand %PATH% and %TEMP% to text that
    // differs between machines; their raw bytes are checked instead.
    const char *readBack; // null: not read back
  } rows[] = {
      {"no type name is a string", nullptr, "plain", REG_SZ, utf16Bytes(L"plain", 6), "plain"},
      {"REG_SZ in any case", "reg_sz", "\xc3\xa9t\xc3\xa9", REG_SZ, utf16Bytes(L"\u00e9t\u00e9", 4),
       "\xc3\xa9t\xc3\xa9"},
      {"REG_DWORD text is hexadecimal", "REG_DWORD", "10", REG_DWORD, bytesOf16, "10"},
      {"REG_DWORD upper-case back", "REG_DWORD", "beef", REG_DWORD, std::string("\xef\xbe\x00\x00", 4), "BEEF"},
      {"REG_BINARY upper-case pairs read back lower-case", "REG_BINARY", "0A0bFF", REG_BINARY,
       std::string("\x0a\x0b\xff", 3), "0a0bff"},
      {"REG_BINARY odd digit count gives zero bytes", "REG_BINARY", "ABC", REG_BINARY, std::string("\x00", 1), "00"},
      {"REG_BINARY bad digit gives zero bytes", "REG_BINARY", "zz11", REG_BINARY, std::string("\x00\x00", 2), "0000"},
      {"REG_EXPAND_SZ keeps its own type", "REG_EXPAND_SZ", "%PATH%", REG_EXPAND_SZ, utf16Bytes(L"%PATH%", 7), nullptr},
      {"REG_EXPAND_SZ in any case", "reg_expand_sz", "%TEMP%\\x", REG_EXPAND_SZ, utf16Bytes(L"%TEMP%\\x", 9), nullptr},
  };
  int index = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A name of its own for each row, V0, V1 and so on, so a write that did nothing can't pass on
    // the value of an earlier row.
    std::string valueName = "V" + std::to_string(index++);
    int created = -5;
    EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", key.path.c_str(), row.type, valueName.c_str(),
                                              row.text, &created),
              0);
    // Read back raw, so that a wrong conversion in setValue can't be cancelled out by the opposite
    // one in readValue.
    StoredValue stored = readStored(key.path, valueName.c_str());
    EXPECT_EQ(stored.type, row.storedType);
    EXPECT_EQ(stored.bytes, row.storedBytes);
    if (row.readBack) {
      char buffer[64] = "";
      EXPECT_EQ(WinRegistryOperations::readValue("HKEY_CURRENT_USER", key.path.c_str(), valueName.c_str(), buffer,
                                                 sizeof buffer, false),
                0);
      EXPECT_STREQ(buffer, row.readBack);
    }
  }
}

// A type name the writer does not know used to store an empty REG_SZ over the value.
TEST(WinRegistryOperations, SetValueWithUnknownTypeWritesNothing) {
  TestKey key("RegSetValueUnknown");
  key.setString("", "kept", "old");
  // The empty string is refused like the other names here, whereas a null type means REG_SZ.
  for (const char *type : {"REG_MULTI_SZ", "REG_QWORD", "", "SZ"}) {
    SCOPED_TRACE(type);
    // No valid count is negative, so finding 0 afterwards shows that setValue itself wrote it.
    int created = -5;
    EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", key.path.c_str(), type, "kept", "new", &created),
              ERROR_INVALID_DATATYPE);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(readStored(key.path, "kept").bytes, utf16Bytes(L"old", 4));
    // The type has to be checked before the key is created; otherwise a refused write would leave
    // a new empty key behind.
    std::string missing = key.path + "\\never";
    EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", missing.c_str(), type, "v", "x", &created),
              ERROR_INVALID_DATATYPE);
    EXPECT_FALSE(keyExists(missing));
  }
}

TEST(WinRegistryOperations, SetValueCreatesMissingLevelsAndReportsThem) {
  TestKey key("RegSetValueLevels");
  key.setString("", "existing", "x");
  int created = -5;
  // Two levels below an existing key, so the first write must report 2 and the second, to the same
  // path, 0.
  std::string path = key.path + "\\new\\deeper";
  EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", path.c_str(), nullptr, "", "default", &created), 0);
  EXPECT_EQ(created, 2);
  EXPECT_EQ(readStored(path, "").bytes, utf16Bytes(L"default", 8));
  EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", path.c_str(), nullptr, "again", "x", &created), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(WinRegistryOperations::setValue("HKEY_NOWHERE", path.c_str(), nullptr, "a", "x", &created), -1);
  // A null name is refused, although the empty name in the first call is valid and writes the
  // default value.
  EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", path.c_str(), nullptr, nullptr, "x", &created), -1);
  EXPECT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", path.c_str(), nullptr, "a", nullptr, &created), -1);
}

TEST(WinRegistryOperations, ValueToTextCutsAndRejects) {
  SetEnvironmentVariableW(L"QUIRN_VALUE_TEXT", L"Expanded");
  // Registry strings may be stored without a terminator, so the conversion must stop at the given
  // size, 6 bytes here, and not look for a null.
  const wchar_t unterminated[] = {L'a', L'b', L'c'};
  const wchar_t expandable[] = L"%QUIRN_VALUE_TEXT%!";
  const unsigned char bytes[] = {0xde, 0xad, 0xbe, 0xef};
  // All bits set, so a signed reading would show up at once; the expected text is FFFFFFFF.
  DWORD minusOne = 0xffffffffu;
  struct Row {
    const char *name;
    const void *data;
    int size;
    unsigned long type;
    // Includes the terminator. A string is cut to fit and still succeeds, so 3 gives "ab"; binary
    // is not cut, and 4 bytes need 8 digits plus the terminator, so a size of 8 fails and empties
    // the buffer.
    int bufferSize;
    int result;
    const char *text;
  } rows[] = {
      {"string without terminator ends at the data", unterminated, sizeof unterminated, REG_SZ, 16, 0, "abc"},
      {"string cut to the buffer", unterminated, sizeof unterminated, REG_SZ, 3, 0, "ab"},
      {"expandable string", expandable, sizeof expandable, REG_EXPAND_SZ, 32, 0, "Expanded!"},
      {"binary", bytes, sizeof bytes, REG_BINARY, 16, 0, "deadbeef"},
      {"binary that does not fit empties the buffer", bytes, sizeof bytes, REG_BINARY, 8, -1, ""},
      {"dword as unsigned hexadecimal", &minusOne, sizeof minusOne, REG_DWORD, 16, 0, "FFFFFFFF"},
      {"unsupported type leaves the buffer", bytes, sizeof bytes, REG_MULTI_SZ, 16, -1, "untouched"},
      {"no data", bytes, 0, REG_BINARY, 16, -1, "untouched"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The marker tells a buffer that was emptied from one that was not written. Its 32 units must
    // cover the largest bufferSize in the table.
    char buffer[32] = "untouched";
    EXPECT_EQ(WinRegistryOperations::valueToText(buffer, row.bufferSize, row.data, row.size, row.type), row.result);
    EXPECT_STREQ(buffer, row.text);
  }
  SetEnvironmentVariableW(L"QUIRN_VALUE_TEXT", nullptr);
}

TEST(WinRegistryOperations, FindKeysWithValueComparesWholeTextsOfDirectSubkeys) {
  TestKey key("RegFindKeys");
  // Only A and F qualify. B differs in case, C merely begins with the text, D has the value one
  // level too deep, and E holds the same text under another type.
  key.setString("A", "Publisher", "Quirn");
  key.setString("B", "Publisher", "quirn");
  key.setString("C", "Publisher", "Quirn Software");
  key.setString("D\\Nested", "Publisher", "Quirn");
  key.setString("E", "Publisher", "Quirn", REG_EXPAND_SZ);
  key.setString("F", "Publisher", "Quirn");
  DynArray<SharedString> found;
  // The trailing slash must not end up doubled in the results, which are compared below as the
  // path, one backslash and the subkey name.
  EXPECT_EQ(WinRegistryOperations::findKeysWithValue(found, "HKEY_CURRENT_USER", (key.path + "/").c_str(), "Publisher",
                                                     "Quirn", false),
            2);
  ASSERT_EQ(found.count, 2);
  std::vector<std::string> paths = {found.items[0].c_str(), found.items[1].c_str()};
  // Sorted so that the check doesn't depend on the order in which the subkeys are found.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths[0], key.path + "\\A");
  EXPECT_EQ(paths[1], key.path + "\\F");
  EXPECT_EQ(
      WinRegistryOperations::findKeysWithValue(found, "HKEY_NOWHERE", key.path.c_str(), "Publisher", "Quirn", false),
      0);
  // A call with a refused root returns 0 but leaves the array as it was, with the two earlier
  // results.
  EXPECT_EQ(found.count, 2);
}

// The roots the operations name are mapped onto a test's key while a mapping holds, every
// operation goes there, and the machine's own keys see none of it; unmapped they are the
// system's roots again.
TEST(WinRegistryOperations, MappedRootsLeadEveryOperationToTheMappedKey) {
  TestKey machine("MappedMachine");
  TestKey user("MappedUser");
  // The process id keeps this path apart from those of other runs, since the checks below rely on
  // it being absent under the real roots.
  const std::string below = "Software\\QuirnTests\\Mapped " + std::to_string(GetCurrentProcessId());
  // Writing a value is what creates the two keys, which must exist before they can be opened
  // below.
  machine.setString("", "made", "x");
  user.setString("", "made", "x");
  // Declared after the TestKey objects and so destroyed before them, which releases the handles
  // before the keys are deleted. They must stay open as long as a mapping uses them.
  UniqueKey machineKey, userKey;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey::wide(machine.path).c_str(), 0, KEY_ALL_ACCESS, machineKey.put()),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey::wide(user.path).c_str(), 0, KEY_ALL_ACCESS, userKey.put()),
            ERROR_SUCCESS);
  struct Row {
    const char *name;
    HKEY root;
    const char *rootName;
    HKEY key;
    const TestKey &stand;
  } rows[] = {
      {"the machine's root", HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", machineKey.get(), machine},
      {"the user's root", HKEY_CURRENT_USER, "hkey_current_user", userKey.get(), user},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Ends the test on failure, because without the mapping the following write would go to the
    // real root. From here to the unmapping only EXPECT checks are used, so a failed one can't
    // leave the mapping in place.
    ASSERT_TRUE(WinRegistryOperations::mapRoot(row.root, row.key));
    EXPECT_EQ(WinRegistryOperations::getRootKey(row.rootName), row.key);
    EXPECT_EQ(WinRegistryOperations::mappedRoot(row.root), row.key);
    int created = 0;
    EXPECT_EQ(WinRegistryOperations::setValue(row.rootName, below.c_str(), nullptr, "V", "mapped", &created), 0);
    char text[32] = "";
    EXPECT_EQ(WinRegistryOperations::readValue(row.rootName, below.c_str(), "V", text, sizeof text, false), 0);
    EXPECT_STREQ(text, "mapped");
    // A null key lifts the mapping. The direct probes below pass the real roots to Windows, while
    // the last readValue needs the mapping gone to show that the value is no longer reached.
    EXPECT_TRUE(WinRegistryOperations::mapRoot(row.root, nullptr));
    EXPECT_EQ(WinRegistryOperations::getRootKey(row.rootName), row.root);
    // The whole path is kept below the mapped key, so the value lies under MappedMachine or
    // MappedUser, followed by Software, QuirnTests and the name with the process id.
    EXPECT_TRUE(valueExists(row.stand.path + "\\" + below, "V")) << "written below the mapped key";
    EXPECT_FALSE(valueExists(below, "V")) << "the user's own key is untouched";
    UniqueKey real;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey::wide(below).c_str(), 0, KEY_READ, real.put()), ERROR_SUCCESS)
        << "the machine's own key is untouched";
    EXPECT_EQ(WinRegistryOperations::readValue(row.rootName, below.c_str(), "V", text, sizeof text, false),
              ERROR_FILE_NOT_FOUND)
        << "unmapped, the root is the system's again";
  }
  // These roots can't be mapped: mapRoot refuses them, and mappedRoot gives back the root it was
  // passed.
  for (HKEY other : {HKEY_CLASSES_ROOT, HKEY_USERS}) {
    EXPECT_FALSE(WinRegistryOperations::mapRoot(other, machineKey.get()));
    EXPECT_EQ(WinRegistryOperations::mappedRoot(other), other);
  }
}

} // namespace
