#pragma once

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Shared pieces of the engine tests.
namespace enginetest {

// Stands for any member in a brace initialisation.
struct AnyMember {
  template <typename T> operator T() const;
};
template <typename T, typename = void, typename... Members> struct BraceInitialisable : std::false_type {};
template <typename T, typename... Members>
struct BraceInitialisable<T, std::void_t<decltype(T{std::declval<Members>()...})>, Members...> : std::true_type {};

// How many members an aggregate has (a base counts as one): the most initialisers it takes. A
// test that has a row for each part of a plan compares its rows with it, so that a new part does
// not build until its row is there.
template <typename T, typename... Members> constexpr size_t memberCount() {
  if constexpr (BraceInitialisable<T, void, Members..., AnyMember>::value)
    return memberCount<T, Members..., AnyMember>();
  else
    return sizeof...(Members);
}

// A description whose Options page has a field of a kind that does not exist, and the error that
// both front ends must give for it.
constexpr const char kUnknownFieldKindDescription[] =
    "<QuirnGroupInstallation><ProductDesc/><Dialogs><Options><Field Type='EditBox' Label='Name'>NAME</Field>"
    "<Field Type='Slider' Label='Level'>LEVEL</Field></Options></Dialogs></QuirnGroupInstallation>";
constexpr const char kUnknownFieldKindError[] =
    "ERROR: Unknown field kind 'Slider' (the field LEVEL on the page Options).";

// What is wrong with the rows of a test that has one per field kind, each naming its kind by its
// "Type": a kind of DIALOG_FIELD_KINDS without a row or with more than one, a row naming no kind.
// Empty when each kind has its row.
template <typename Row, size_t N> std::string fieldKindRowsProblem(const Row (&rows)[N]) {
  std::string problem;
  for (const DialogFieldKindName &entry : kDialogFieldKinds) {
    int count = 0;
    for (const Row &row : rows)
      count += parseDialogFieldKind(row.type) == entry.kind ? 1 : 0;
    if (count != 1)
      problem += std::string(entry.type) + (count ? " has more than one row; " : " has no row; ");
  }
  for (const Row &row : rows)
    if (!parseDialogFieldKind(row.type))
      problem += std::string(row.type) + " names no kind; ";
  return problem;
}

// A log sink without prefixes that keeps what was written.
class RecordingLog : public PConsole {
public:
  RecordingLog() { prefixFlags = 0; }
  void Write(const char *data, int length) override { text.append(data, static_cast<size_t>(length)); }
  // The complete lines written so far, without their CR LF.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(text.substr(start, end - start));
    return out;
  }
  // Whether a complete line is exactly `line`.
  bool has(const std::string &line) const {
    for (const std::string &l : lines())
      if (l == line)
        return true;
    return false;
  }
  std::string text;
};

// A front end without a screen: every operation does nothing and answers 0. Recording front
// ends override the operations they watch.
class SilentUI : public InstallerUI {};

// An installer without a machine behind it: no maker installations, no running processes, no
// answer file. The base is Installer, or the Windows layer's Wini where a test runs its
// operations.
template <class Base> class Machineless : public Base {
public:
  using Base::Base;
  int countMakerInstallations() override { return 0; }
  int isAppRunning(const char *, const char *) override { return 0; }
  bool terminateApp(const char *, bool, const char *) override { return false; }
  void setConfigFilePath(const char *) override {}
  bool getConfigFilePath(char *buffer, int size) override {
    if (buffer && size > 0)
      buffer[0] = '\0';
    return true;
  }
};

class MachinelessInstaller : public Machineless<Installer> {};

} // namespace enginetest
