// Journeys: generated products driven through the real installer and uninstaller the way users
// and scripts drive them, with the whole of what the product can touch read before the journey
// and after every step. After a step that succeeded the product is installed with a working
// entry; after a step that failed, was cancelled or killed (and the user's next step) the machine
// is as before that step; after the last uninstallation it is as before the journey, but for
// the files the user made.
//
// The seeds come from tests/journeys/seeds.txt and regressions.txt, or from QUIRN_JOURNEY_SEEDS
// ("7", "1-50", "3,9,12"). The rows of faults still open are skipped unless QUIRN_JOURNEYS_OPEN
// is set.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/journeys/Generator.h"
#include "tests/journeys/Machine.h"
#include "tests/journeys/Runs.h"
#include "tests/support/MachineLock.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace journeys {
namespace {

using testsupport::readWholeFile;
using testsupport::writeWholeFile;

// An empty string comes back where the conversion yields a null pointer, so callers never build a
// std::wstring from null. narrow() keeps the same rule in the other direction.
std::wstring wide(const std::string &text) {
  WideNarrowString converted(text.c_str());
  return converted.wide() ? converted.wide() : L"";
}

std::string narrow(const wchar_t *text) {
  WideNarrowString converted(text);
  return converted.narrow() ? converted.narrow() : "";
}

// True for a file and for a folder alike. A path whose attributes cannot be read for another
// reason counts as absent too.
bool exists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The search for backslashes starts at index 3, behind the "C:\" of the drive, so "C:\a\b" makes
// "C:\a" and then "C:\a\b". The results of CreateDirectoryW are ignored because it also fails for
// a folder that is there already; the closing exists() decides.
bool makeFolders(const std::string &folder) {
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
    CreateDirectoryW(wide(folder.substr(0, at)).c_str(), nullptr);
  CreateDirectoryW(wide(folder).c_str(), nullptr);
  return exists(folder);
}

// "C:\a\b.txt" gives "C:\a" and "C:\a" gives "C:", without the backslash. A text with no backslash
// gives an empty string, which ends the walks up the tree.
std::string parentOf(const std::string &path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Every uninstaller signals the machine-wide events that the tests of the installer waiting for
// another's uninstaller own: a journey holds a share of the machine while it runs one.
using testsupport::MachineShare;

// What the oracle expects the product to be.
struct Model {
  // Otherwise 1 or 2, used less one as the index into product.files. It changes when an
  // installation or an uninstallation ended 0, so after a failed or killed run it still names the
  // last state that was complete.
  int version = 0; // 0: not installed
  bool extras = false;
  std::string folder;
};

// A file a kUserAdds step made, with the bytes it must still hold after all later steps, the last
// uninstallation included.
struct UserFile {
  std::string path, content;
};

// The INI file of the user in its encoding and style.
std::string iniBytes(const IniStyle &style, const std::string &tag) {
  std::string eol = style.lf ? "\n" : "\r\n", eq = style.spaced ? " = " : "=";
  std::string text;
  if (style.comments)
    text += "; the user's settings" + eol;
  text += "[Main]" + eol + "Colour" + eq + "red" + eol + "Keep" + eq + "kept " + tag + eol;
  if (style.comments)
    text += "# more" + eol;
  text += eol + "[Other]" + eol + "Name" + eq + "user" + eol;
  if (style.encoding == 1)
    return "\xEF\xBB\xBF" + text;
  // Each UTF-16 unit goes out low byte first after the mark FF FE, so the "[" that opens the
  // section becomes 5B 00.
  if (style.encoding == 2) {
    std::wstring w = wide(text);
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : w) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
  }
  return text;
}

std::string iniValue(const std::string &file, const char *section, const char *key) {
  wchar_t value[1024] = L"";
  GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), L"<none>", value, 1024, wide(file).c_str());
  return narrow(value);
}

// The search goes on one character behind the last match, so overlapping matches count: "aa" is
// found twice in "aaa". The oracle uses it where a text must be there exactly once.
size_t occurrences(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

std::string tail(const std::string &text, size_t bytes) {
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// One seed's journey and its oracle. run() prepares the machine, packs both installers and reads
// the baseline `start`; then runStep() drives the programs step by step, updates `model` to what
// the product should be now, and compares a new snapshot with the model, with the baseline or with
// the snapshot before the step. The first failed check fills `failure` and ends the journey.
// `edited`, `deleted`, `changedBefore` and `userFiles` record what the user did, because those
// changes excuse differences that would otherwise be faults.
class JourneyRun {
public:
  explicit JourneyRun(uint64_t seed) : product(makeProduct(seed)), journey(makeJourney(product, seed)) {}

  // Runs the journey; the report of its first failure, empty when every check held.
  std::string run() {
    // Clears what an earlier run of the same seed left, for instance one with QUIRN_JOURNEYS_KEEP.
    // Remains of it would otherwise be read into the baseline as the user's own.
    removeProduct(product);
    std::string why = prepare();
    if (!why.empty())
      return "the machine could not be prepared: " + why;
    why = pack();
    if (!why.empty())
      return "the installers could not be packed: " + why;
    // The baseline is read after prepare(), so that the user's files and settings made there
    // belong to it and must come back after the last uninstallation.
    start = snapshot(product);
    // `current` must be set before the step runs, because fail() describes the step it names. The
    // journey stops at the first failure, since later steps would start from a machine that no
    // longer matches the model.
    for (size_t i = 0; i < journey.steps.size() && failure.empty(); ++i) {
      current = i;
      ++steps;
      runStep(journey.steps[i]);
      trace += "  " + std::to_string(i + 1) + ". " + journey.steps[i].describe() + ": " + lastResult + "\n";
      // codeIs() puts an exit code here. Steps that start no program, such as the user's edits,
      // leave it alone and are traced as "done".
      lastResult = "done";
    }
    // A last uninstallation that failed while the user held a file: the user runs it again once
    // the file is free.
    held.reset();
    // The model still holds a version when the last uninstallation failed, was killed, or was
    // followed by a new installation. One more uninstallation brings the machine back, so that the
    // comparison with the baseline is made for these journeys as well.
    if (failure.empty() && model.version != 0) {
      Step again;
      again.kind = StepKind::kUninstall;
      // The step joins the journey so that `current` has an entry to point at: fail() reads
      // journey.steps[current], and the count of steps printed at the end includes it.
      journey.steps.push_back(again);
      current = journey.steps.size() - 1;
      ++steps;
      runStep(again);
      trace += "  " + std::to_string(current + 1) + ". " + again.describe() + ": " + lastResult + "\n";
    }
    return failure;
  }

  // The held file is closed first. It was opened without FILE_SHARE_DELETE, so Windows would
  // refuse to delete it while the handle is open and the product folder would stay behind.
  ~JourneyRun() {
    held.reset();
    if (!getenv("QUIRN_JOURNEYS_KEEP"))
      removeProduct(product);
  }

  // Must stay declared before `journey`: members are initialized in the order of their
  // declaration, and makeJourney() reads the finished product.
  Product product;
  Journey journey;
  // Steps begun, the added last uninstallation included. After a failure it is the number of the
  // step that failed.
  size_t steps = 0;

private:
  // The user's machine before the journey.
  std::string prepare() {
    if (!makeFolders(product.root + "\\settings"))
      return "no folder " + product.root;
    writeWholeFile(product.root + "\\settings\\notes.txt", "the user's notes " + product.tag + "\r\n");
    if (product.ini)
      writeWholeFile(product.userIni(), iniBytes(product.iniStyle, product.tag));
    if (product.modify)
      writeWholeFile(product.hostsFile(), "# the user's hosts\r\n[hosts]\r\nlocalhost\r\n");
    if (product.vendorExists) {
      if (!makeFolders(product.vendor + "\\Other Product"))
        return "no vendor folder " + product.vendor;
      writeWholeFile(product.vendor + "\\Other Product\\keep.txt", "another product's file");
    }
    // The folder the user will choose exists already, with a file the product knows nothing about
    // and with files at the paths the product is going to overwrite. The first must survive
    // untouched; the others must come back from the backup.
    if (product.usersFolder) {
      if (!makeFolders(product.chosenFolder))
        return "no folder " + product.chosenFolder;
      writeWholeFile(product.chosenFolder + "\\my notes.txt", "the user's own notes in the product folder");
      // The paths come from version 1 alone, and just from files marked backupExisting, so the
      // user's original is saved before it is replaced. Their content differs from the product's,
      // which lets a snapshot tell the two apart.
      for (const ProductFile &file : product.files[0])
        if (file.backupExisting && makeFolders(parentOf(product.chosenFolder + "\\" + file.path)))
          writeWholeFile(product.chosenFolder + "\\" + file.path, "the user's own " + file.path);
    }
    if (product.registry) {
      // The 64-bit view is named explicitly, so the key does not depend on whether this program is
      // a 32-bit or a 64-bit one.
      HKEY root = product.hkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      UniqueKey key;
      if (RegCreateKeyExW(root, wide(product.machineKey()).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS)
        return "no key " + product.machineKey();
      std::wstring other = L"kept";
      // The size is in bytes and counts the terminating null: "kept" has 4 characters, so (4 + 1)
      // * 2 = 10 bytes. This value lies in the key that the product writes to, and neither
      // installation nor removal may change it.
      RegSetValueExW(key.get(), L"Other", 0, REG_SZ, reinterpret_cast<const BYTE *>(other.c_str()),
                     static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t)));
      // Gives the installer a value to write over. While installed the value must read "v1
      // setting" or "v2 setting"; after the removal the baseline demands this text again.
      if (product.registryOverExisting) {
        std::wstring setting = L"the user's setting";
        RegSetValueExW(key.get(), L"Setting", 0, REG_SZ, reinterpret_cast<const BYTE *>(setting.c_str()),
                       static_cast<DWORD>((setting.size() + 1) * sizeof(wchar_t)));
      }
    }
    if (product.environment) {
      UniqueKey key;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
        return "no environment key";
      // The variable the product replaces has a value beforehand in all journeys with an
      // environment. The one it appends to exists just with appendExists, so both cases, a list
      // made new and a list extended, are covered.
      std::wstring before = wide("before " + product.tag);
      RegSetValueExW(key.get(), wide(product.replaceVariable()).c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE *>(before.c_str()),
                     static_cast<DWORD>((before.size() + 1) * sizeof(wchar_t)));
      if (product.appendExists) {
        std::wstring existing = wide("C:\\existing\\" + product.tag);
        RegSetValueExW(key.get(), wide(product.appendVariable()).c_str(), 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE *>(existing.c_str()),
                       static_cast<DWORD>((existing.size() + 1) * sizeof(wchar_t)));
      }
    }
    return "";
  }

  // The installers of both versions, packed by the project's packer.
  std::string pack() {
    // Both versions are packed before the first step, whichever of them the journey uses, so a
    // fault of the packer is reported as such and not as a failed installation.
    for (int version = 1; version <= 2; ++version) {
      std::string folder = work.file("v" + std::to_string(version));
      CreateDirectoryW(wide(folder).c_str(), nullptr);
      std::string description = folder + "\\install.xml";
      writeWholeFile(description, product.description(version));
      std::string list;
      int n = 0;
      for (const ProductFile &file : product.files[version - 1]) {
        // The sources are named f0, f1 and so on in the order of the product's files, so a path
        // with folders needs none here. The alias in the list ties each source to its file in the
        // description.
        std::string source = folder + "\\f" + std::to_string(n++);
        writeWholeFile(source, file.content);
        list += file.alias() + "=" + source + "\n";
      }
      // The tests' build of the installer, which has the kill and pause points, for both the
      // installer and the uninstaller it installs.
      list += "uninstaller=" + testsupport::testInstallerPath() + "\n";
      // The same description is used twice: the packer reads it through --description, and it
      // travels in the package as uninstall.xml.
      list += "uninstall.xml=" + description + "\n";
      writeWholeFile(folder + "\\files.txt", list);
      installers[version] = work.file("setup-v" + std::to_string(version) + ".exe");
      std::string line = "\"" + testsupport::windowsPath(QUIRN_PACKER_EXE) + "\" --out \"" + installers[version] +
                         "\" --installer \"" + testsupport::testInstallerPath() + "\"" +
                         (product.solid ? " --solid" : "") + " --description \"" + description + "\" --file-list \"" +
                         folder + "\\files.txt\"";
      RunRequest request;
      request.commandLine = line;
      request.temp = work.file("pack" + std::to_string(version));
      Outcome packed = journeys::run(request);
      // An exit code of 0 is not enough: the installer must also be on disk, or a later step would
      // fail for a reason that has nothing to do with it.
      if (!packed.started || packed.code != 0 || !exists(installers[version]))
        return line + "\n" + packed.out;
    }
    return "";
  }

  // A new name for each run: t1, t2 and so on. Runs thus do not share temporary files, and what a
  // killed run left there cannot be met by the next one. This makes the name, not the folder.
  std::string nextTemp() { return work.file("t" + std::to_string(++runs)); }

  // The folder the user or the script names for an installation.
  std::string folderFor() const { return product.chosenFolder; }

  // Arguments and input of an installation as its step runs it.
  RunRequest installRequest(const Step &step) {
    RunRequest request;
    request.temp = nextTemp();
    std::string line = "\"" + installers[step.version] + "\"";
    std::string extras = step.extras ? "1" : "0";
    // A cancelled installation and one left at its first question need the console's prompts, so
    // they take it even when their mode is kAuto. kGraphical is tested before this and wins.
    bool console = step.mode == RunMode::kConsole || step.kind == StepKind::kCancelAtFile ||
                   step.kind == StepKind::kFirstPageClose;
    if (step.mode == RunMode::kGraphical) {
      // No option of a front end: its window, answered by keys. The folder is typed unless the
      // command line gives it or it is the default.
      request.keys.active = true;
      // With an answer file as the source the folder is typed here too, because the graphical run
      // is given no -configFile option.
      if (product.source == FolderSource::kCommandLine)
        line += " \"-VARIABLE_INSTALLDIR=" + folderFor() + "\"";
      else if (product.source != FolderSource::kDefault)
        request.keys.folder = folderFor();
      // -1 where the product has no component and so nothing to answer.
      request.keys.extras = product.extras ? (step.extras ? 1 : 0) : -1;
    } else if (console) {
      line += " -gui=0";
      // An installer to be left at its first question gets no input at all. The others get one
      // line for each question: with a typed folder C:\X and the component chosen, the input is
      // "C:\X", "yes".
      if (step.kind != StepKind::kFirstPageClose) {
        // The folder typed, or the default taken with Enter; the component's answer.
        request.input = (product.source == FolderSource::kDefault ? "" : folderFor()) + "\n";
        if (product.extras)
          request.input += std::string(step.extras ? "yes" : "no") + "\n";
      }
      if (product.source == FolderSource::kCommandLine)
        line += " \"-VARIABLE_INSTALLDIR=" + folderFor() + "\"";
    } else if (product.source == FolderSource::kAnswerFile) {
      // As the answer file is written by hand: a "value" is an expression, in which a '$' names a
      // variable, so a folder with a '$' is given as "text".
      std::string answers = request.temp + "-answers.xml";
      const char *type = folderFor().find('$') == std::string::npos ? "value" : "text";
      writeWholeFile(answers, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DefValues>\n  <Value Name=\"INSTALLDIR\" "
                              "DataType=\"" +
                                  std::string(type) + "\">" + xmlText(folderFor()) +
                                  "</Value>\n  <Value Name=\"EXTRAS\" DataType=\"value\">" + extras +
                                  "</Value>\n</DefValues>\n");
      line += " \"-configFile=" + answers + "\"";
    } else {
      line += " -auto";
      // An automatic run asks nothing, so a folder that a user would type has to go on the command
      // line. A default folder is not passed, which leaves the installer to work it out from the
      // description.
      if (product.source == FolderSource::kCommandLine || product.source == FolderSource::kTyped)
        line += " \"-VARIABLE_INSTALLDIR=" + folderFor() + "\"";
      // The component's answer is passed just when it differs from the default, so a run without
      // the option tests that the default itself is applied.
      if (product.extras && step.extras != product.extrasDefault)
        line += " -VARIABLE_EXTRAS=" + extras;
    }
    line += step.kind == StepKind::kCancelAtFile ? " -debug=3" : " -debug=1";
    request.commandLine = line;
    return request;
  }

  // Read from the registry at each call, as the command stands on the machine now. Empty when the
  // entry is gone, which is how the uninstallation steps learn of it.
  std::string entryCommand() { return narrowValue(registryValue(true, product.entryKey(), "UninstallString")); }

  static std::string narrowValue(const std::string &shown) {
    // A registry value is shown as its type, a space and its data. "REG_SZ " has 7 characters, so
    // `REG_SZ kept` gives `kept`; an absent value or one of another type gives an empty string.
    return shown.rfind("REG_SZ ", 0) == 0 ? shown.substr(7) : std::string();
  }

  // The entry's command as Windows runs it: with -auto, or as it stands (the Apps list), its
  // windows' buttons pressed.
  Outcome uninstall(const std::string &command, bool appsList, const std::string &killAt) {
    RunRequest request;
    request.temp = nextTemp();
    request.commandLine = command + (appsList ? "" : " -auto") + " -debug=1";
    request.uninstaller = true;
    request.clickThrough = appsList;
    if (!killAt.empty())
      request.environment.emplace_back("QUIRN_KILL_AT", killAt);
    // Kept for kUninstallAgain, which runs the command after the entry that held it has been
    // removed. It is noted before the run, so a killed uninstallation leaves it as well.
    lastCommand = command;
    return journeys::run(request);
  }

  // The report of the first failure, once.
  void fail(const std::string &what, const Outcome *outcome = nullptr) {
    // A step can fail several checks, and the later ones often follow from the first, so the first
    // report stands. A step that starts another through runStep() is reported under its own
    // number.
    if (!failure.empty())
      return;
    std::ostringstream out;
    out << "\n=== journey seed " << product.seed << " failed at step " << current + 1 << ": "
        << journey.steps[current].describe() << "\n";
    out << product.summary();
    out << "journey:\n";
    for (size_t i = 0; i < journey.steps.size(); ++i)
      out << (i == current ? " >" : "  ") << i + 1 << ". " << journey.steps[i].describe() << "\n";
    out << "what the oracle saw:\n" << what;
    if (outcome) {
      out << "exit code " << outcome->code;
      if (outcome->child)
        out << " (its first process: " << outcome->parentCode << ")";
      out << "\noutput:\n" << tail(outcome->out, 3000) << "\ndebug log (end):\n" << tail(outcome->log, 6000) << "\n";
    }
    out << "run this seed alone: scripts/journeys.sh " << product.seed << "\n"
        << "  (or QUIRN_JOURNEY_SEEDS=" << product.seed << " build/wine-run.sh build/bin/journeys_tests.exe)\n";
    failure = out.str();
  }

  // The gate of each step that runs a program: on false the failure is already reported and the
  // caller leaves its step without further checks. A run that did not start or did not end in time
  // is sorted out first, because its code says nothing about the installer.
  bool codeIs(const Outcome &outcome, std::initializer_list<long> allowed, const std::string &what) {
    lastResult = "exit code " + std::to_string(outcome.code);
    if (!outcome.started) {
      fail(what + ": the program did not start\n", &outcome);
      return false;
    }
    if (outcome.timedOut) {
      fail(what + ": the run did not end within its time\n", &outcome);
      return false;
    }
    for (long code : allowed)
      if (outcome.code == code)
        return true;
    std::string list;
    for (long code : allowed)
      list += " " + std::to_string(code);
    // The difference is taken against the snapshot from before this step, not the baseline, so the
    // report shows what the unexpected run itself changed.
    fail(what + ": exit code " + std::to_string(outcome.code) + ", expected one of" + list +
             "\nthe machine after the step, against before it:\n" + difference(stepStart, snapshot(product)),
         &outcome);
    return false;
  }

  // What the console said agrees with the exit code.
  void saysWhatItsCodeSays(const Outcome &outcome, bool automatic) {
    // 0 is success and 1603 a failed installation. Both directions are checked: a success must
    // show no ERROR, and a failure must name one, so that a user reading the console and a script
    // reading the code reach the same conclusion.
    const std::string &out = outcome.out;
    if (outcome.code == 0 && automatic && out.find("Automatic installation was successful!") == std::string::npos)
      fail("ended 0 but the console does not say the installation was successful\n", &outcome);
    if (outcome.code == 0 && out.find("ERROR") != std::string::npos)
      fail("ended 0 but the console shows an ERROR\n", &outcome);
    if (outcome.code == 1603 && out.find("ERROR") == std::string::npos && out.find("FAILED") == std::string::npos)
      fail("ended 1603 but the console names no error\n", &outcome);
  }

  // The files the model's version puts into the folder.
  std::map<std::string, std::string> productFiles(const Model &m) const {
    // The keys are folded full paths, so that lookups ignore how a path is spelled, and the map's
    // order is fixed, which lets a step's number pick the same file for the same seed. Nothing
    // installed gives an empty map.
    std::map<std::string, std::string> out;
    if (m.version == 0)
      return out;
    // Files of the component and files with the condition count just when the extras were chosen;
    // the rest count in both cases.
    for (const ProductFile &file : product.files[m.version - 1])
      if ((!file.extras && !file.onlyWith) || m.extras)
        out[folded(m.folder + "\\" + file.path)] = file.content;
    return out;
  }

  bool userMade(const std::string &path) const {
    for (const UserFile &file : userFiles)
      if (folded(file.path) == folded(path))
        return true;
    return false;
  }

  // Whether the path is a folder above one of the paths (or one of them).
  static bool above(const std::string &folder, const std::vector<std::string> &paths) {
    for (const std::string &path : paths)
      if (inside(path, folder))
        return true;
    return false;
  }

  // The machine holds the product as the model says, with a working entry; everything else is
  // as before the journey.
  void expectInstalled(const Outcome *outcome) {
    // Works in three passes. The product's files are looked up by content; then each item of the
    // baseline and of the new snapshot is either excused, because the product may touch it, or
    // must be equal in both; then what was excused is checked by its own rule. An excuse added to
    // the middle pass needs a matching check in the last one, or changes there go unseen. All
    // problems are collected into one report.
    Snapshot now = snapshot(product);
    std::string problems;
    auto problem = [&](const std::string &text) { problems += "  " + text + "\n"; };
    const std::string &folder = model.folder;
    std::map<std::string, std::string> files = productFiles(model);
    // A folder has a reason to exist when one of these files lies in it. That decides below
    // whether a missing folder is a loss and a new one is a remnant.
    std::vector<std::string> needed;
    for (const auto &file : files)
      needed.push_back(file.first);
    for (const UserFile &file : userFiles)
      needed.push_back(file.path);
    // What the installation keeps in the folder for its own removal. These files are not in the
    // description's list, so without this set they would be reported as left behind.
    std::set<std::string> ownFiles = {folded(folder + "\\uninstall.log"), folded(folder + "\\uninstall.bak"),
                                      folded(folder + "\\uninstall.xml"),
                                      folded(folder + "\\" + Product::kUninstaller)};
    if (product.ini)
      ownFiles.insert(folded(folder + "\\app.ini"));
    // The undo of the text modification reads the installer's own copy of its source, which the
    // user's changes to the product's files leave alone.
    if (product.modify) {
      const std::string kept = folder + "\\uninstall.log.modify1";
      ownFiles.insert(folded(kept));
      // When the user left out or the version lacks change.txt there is nothing to compare with,
      // and the copy just has to exist.
      auto source = files.find(folded(folder + "\\change.txt"));
      if (!exists(kept))
        problem("no copy " + kept + " of the text modification's source");
      else if (source != files.end() && readWholeFile(kept) != source->second)
        problem("the copy " + kept + " of the text modification's source holds " + shown(readWholeFile(kept)));
    }
    for (const auto &file : files) {
      auto at = now.end();
      // The snapshot keeps paths as they are spelled on disk, while the model's are folded, so a
      // direct find() could miss. The scan starts at the first file and compares folded keys.
      for (auto it = now.lower_bound("file "); it != now.end(); ++it)
        if (folded(it->first) == "file " + file.first) {
          at = it;
          break;
        }
      if (at == now.end())
        problem("missing product file " + file.first);
      else if (at->second != file.second)
        problem("product file " + file.first + " holds " + shown(at->second) + ", not its " + shown(file.second));
    }
    // Keys from both snapshots, so that items that vanished are visited as well as items that
    // appeared.
    std::set<std::string> keys;
    for (const auto &item : start)
      keys.insert(item.first);
    for (const auto &item : now)
      keys.insert(item.first);
    for (const std::string &key : keys) {
      auto was = start.find(key), is = now.find(key);
      bool before = was != start.end(), after = is != now.end();
      // A key is a kind, a space and the item's name. Splitting at the first space keeps names
      // with spaces whole: "file C:\a b.txt" gives "file" and "C:\a b.txt".
      std::string kind = key.substr(0, key.find(' ')), what = key.substr(key.find(' ') + 1);
      if ((kind == "file" || kind == "dir") && inside(what, folder)) {
        // A folder's name in a snapshot has one closing character more than the paths of the
        // model, so it is dropped before they are compared.
        std::string path = kind == "dir" ? what.substr(0, what.size() - 1) : what;
        if (kind == "dir") {
          // A folder above a needed file must be there, and a new folder above none of them is a
          // remnant of an earlier version or a failed step.
          if (!after && above(path, needed))
            problem("missing folder " + path);
          if (after && !before && !above(path, needed))
            problem("left folder " + path);
          continue;
        }
        if (files.count(folded(path)) || ownFiles.count(folded(path)))
          continue;
        if (userMade(path)) {
          continue; // checked below
        }
        // A file of the user may change if either version of the product has a file at that path.
        // Both lists are searched because an installation over another version may have replaced
        // or restored it on the way. Any other file must keep its bytes.
        if (before && after && was->second != is->second) {
          bool replaceable = false;
          for (const ProductFile &file : product.files[0])
            replaceable = replaceable || folded(folder + "\\" + file.path) == folded(path);
          for (const ProductFile &file : product.files[1])
            replaceable = replaceable || folded(folder + "\\" + file.path) == folded(path);
          if (!replaceable)
            problem("the user's " + path + " changed: " + shown(was->second) + " -> " + shown(is->second));
        } else if (before && !after) {
          bool replaceable = false;
          for (const ProductFile &file : product.files[0])
            replaceable = replaceable || folded(folder + "\\" + file.path) == folded(path);
          for (const ProductFile &file : product.files[1])
            replaceable = replaceable || folded(folder + "\\" + file.path) == folded(path);
          if (!replaceable)
            problem("the user's " + path + " is gone");
        } else if (after && !before) {
          problem("left in the product folder: " + path + " " + shown(is->second));
        }
        continue;
      }
      // The arguments are the other way round here: the install folder lies inside this folder.
      // Folders above it may be new, since the installation makes them, but none may be missing.
      if (kind == "dir" && inside(folder, what.substr(0, what.size() - 1))) {
        if (!after)
          problem("missing folder " + what);
        continue;
      }
      if ((kind == "file" && product.ini && folded(what) == folded(product.userIni())) ||
          (kind == "file" && product.modify && folded(what) == folded(product.hostsFile())))
        continue; // checked below
      // The link's bytes are not compared; its existence is checked at the end. Its folder may be
      // new too.
      if (product.shortcut && (kind == "file" || kind == "dir") && inside(what, product.shortcutFolder()))
        continue;
      if ((kind == "key" || kind == "value") && (inside(what, "HKLM\\" + product.entryKey())))
        continue;
      // The product's own key may change, except for the user's value Other. That one is held back
      // from the excuse and so falls through to the strict comparison below.
      if (product.registry && (kind == "key" || kind == "value") &&
          inside(what, std::string(product.hkcu ? "HKCU\\" : "HKLM\\") + product.machineKey()) &&
          what.find("[Other]") == std::string::npos)
        continue;
      if (kind == "env" && product.environment)
        continue;
      if (kind == "file" && userMade(what))
        continue;
      // What reaches this point belongs to others: it must be present in both snapshots or in
      // neither, with equal content.
      if (before != after || (before && was->second != is->second))
        problem("outside the product: " + key + ": " + (before ? shown(was->second) : "<none>") + " -> " +
                (after ? shown(is->second) : "<none>"));
    }
    for (const UserFile &file : userFiles) {
      std::string content = readWholeFile(file.path);
      if (!exists(file.path))
        problem("the user's file " + file.path + " is gone");
      else if (content != file.content)
        problem("the user's file " + file.path + " holds " + shown(content));
    }
    // The entry and its command.
    std::string entry = "HKLM\\" + product.entryKey();
    if (!now.count("key " + entry)) {
      problem("no Uninstall entry " + product.entryKey());
    } else {
      // operator[] adds an empty item for a missing value, which narrowValue() turns into an empty
      // string, so a missing value is reported like a wrong one. Doing this before the comparison
      // of the keys would disturb it.
      std::string name = narrowValue(now["value " + entry + "\\[DisplayName]"]);
      if (name != product.name)
        problem("the entry's DisplayName is \"" + name + "\"");
      std::string command = narrowValue(now["value " + entry + "\\[UninstallString]"]);
      std::string program = folder + "\\" + Product::kUninstaller;
      std::string log = folder + "\\uninstall.log";
      // rfind with position 0 matches at the start only. The quotes are part of the test: the
      // program's name has a space, and Windows could split an unquoted path there.
      if (folded(command).rfind(folded("\"" + program + "\""), 0) != 0)
        problem("the entry's command does not start with \"" + program + "\": " + command);
      if (folded(command).find(folded("-uninstall=\"" + log + "\"")) == std::string::npos)
        problem("the entry's command does not name its log " + log + ": " + command);
      if (!exists(program) || !exists(log))
        problem("the entry's program or log is missing: " + command);
    }
    std::string v = std::to_string(model.version);
    if (product.registry) {
      bool machine = !product.hkcu;
      std::string key = product.machineKey();
      // The version is in the expected text: after version 2 over version 1 it must be "v2
      // setting" and the DWORD 2, so a value left from the earlier version is found.
      if (registryValue(machine, key, "Setting") != "REG_SZ v" + v + " setting")
        problem("registry Setting is " + registryValue(machine, key, "Setting"));
      if (folded(registryValue(machine, key, "InstallDir")) != folded("REG_SZ " + folder))
        problem("registry InstallDir is " + registryValue(machine, key, "InstallDir"));
      if (registryValue(machine, key + "\\Made", "Version") != "REG_DWORD " + v)
        problem("registry Made\\Version is " + registryValue(machine, key + "\\Made", "Version"));
      if (registryValue(machine, key, "Other") != "REG_SZ kept")
        problem("the user's registry value Other is " + registryValue(machine, key, "Other"));
    }
    if (product.environment) {
      std::string replaced = now["env " + product.replaceVariable()];
      if (folded(replaced).find(folded(folder + "\\v" + v)) == std::string::npos)
        problem("environment " + product.replaceVariable() + " is " + replaced);
      std::string appended = now["env " + product.appendVariable()];
      // Exactly once: a second installation over the first must not add the folder again, and an
      // entry of the user in the same list must remain beside it.
      if (occurrences(folded(appended), folded(folder + "\\bin")) != 1)
        problem("environment " + product.appendVariable() + " is " + appended);
      if (product.appendExists && appended.find("C:\\existing\\" + product.tag) == std::string::npos)
        problem("environment " + product.appendVariable() + " lost the user's entry: " + appended);
    }
    if (product.ini) {
      // Colour was red and Added did not exist; the product sets both. Keep and the section Other
      // belong to the user and must read the same in all encodings and styles that iniBytes()
      // makes.
      if (iniValue(product.userIni(), "Main", "Colour") != "green" ||
          iniValue(product.userIni(), "Main", "Added") != "v" + v ||
          iniValue(product.userIni(), "Main", "Keep") != "kept " + product.tag ||
          iniValue(product.userIni(), "Other", "Name") != "user")
        problem("the user's INI file holds " + shown(readWholeFile(product.userIni())));
      // The file the installer makes is read as the product reads it, by the system's INI
      // functions (it is written in the ANSI code page, as they write a new file).
      if (folded(iniValue(folder + "\\app.ini", "Paths", "Home")) != folded(folder))
        problem("app.ini holds " + shown(readWholeFile(folder + "\\app.ini")));
    }
    if (product.modify) {
      std::string hosts = readWholeFile(product.hostsFile());
      if (occurrences(hosts, "127.0.0.1 " + product.tag + ".invalid") != 1 ||
          hosts.find("localhost") == std::string::npos)
        problem("the modified text file holds " + shown(hosts));
    }
    if (product.shortcut && !exists(product.shortcutFile()))
      problem("no shortcut " + product.shortcutFile());
    if (!problems.empty())
      fail("the product is not installed as it should be (version " + v + " in " + folder + "):\n" + problems +
               "difference to the machine before the journey:\n" + difference(start, now),
           outcome);
  }

  // The machine is as before the journey, but for the files the user made (and the folders
  // that hold them) and the product files the user changed.
  void expectAsAtStart(const Outcome *outcome) {
    // The user's doings are taken out of copies of both snapshots, each by its own rule, and what
    // remains must be equal. The original `start` stays whole, because the rules below still ask
    // it what was there before.
    Snapshot now = snapshot(product);
    std::vector<std::string> kept, loose;
    for (const UserFile &file : userFiles)
      kept.push_back(file.path);
    for (const std::string &path : edited)
      loose.push_back(path);
    Snapshot expected = start, seen = now;
    std::string problems;
    // Checked here by content and then removed from both sides, so that the final comparison
    // neither demands nor forbids them.
    for (const UserFile &file : userFiles) {
      if (readWholeFile(file.path) != file.content || !exists(file.path))
        problems += "  the user's file " + file.path + " is gone or changed\n";
      expected.erase("file " + file.path);
      seen.erase("file " + file.path);
    }
    for (auto it = seen.begin(); it != seen.end();) {
      std::string kind = it->first.substr(0, it->first.find(' ')), what = it->first.substr(it->first.find(' ') + 1);
      std::string path = kind == "dir" ? what.substr(0, what.size() - 1) : what;
      bool loosePath =
          (kind == "file" && above(path, loose)) || (kind == "dir" && (above(path, loose) || above(path, kept)));
      // Changed product files are dropped from what is seen, and so are the folders that hold them
      // or the user's files, but a folder just when it is new since the baseline. Folders that
      // were there before stay in the comparison.
      it = loosePath && (kind == "file" || !start.count(it->first)) ? seen.erase(it) : std::next(it);
    }
    // A file the user changed after the product replaced theirs is the user's now: the
    // uninstallation keeps it rather than bring back the older original.
    for (const std::string &path : loose)
      expected.erase("file " + path);
    // A product file the user changed before a later installation put the product's back: the
    // removal of the earlier installation kept the change as the user's, the later installation's
    // backup holds it as the original, and the last uninstallation brings it back. One the user
    // deleted comes back as it was before the journey or stays gone.
    for (const auto &change : changedBefore) {
      const std::string &path = change.first;
      // Changed again since the last installation: the rule for loose files has already covered
      // it.
      if (std::find(loose.begin(), loose.end(), path) != loose.end())
        continue;
      std::string key = "file " + path;
      bool was = start.count(key) != 0, is = seen.count(key) != 0;
      // Three ends are allowed: as in the baseline, present with the user's line in it, or absent
      // if the user had deleted it. The item then leaves both sides, because the final comparison
      // knows just the first of them.
      bool asBefore = was == is && (!is || seen[key] == start[key]);
      bool changed = is && !change.second && readWholeFile(path).find("edited by the user\r\n") != std::string::npos;
      if (!asBefore && !changed && !(change.second && !is))
        problems += "  the product file " + path + " that the user " + (change.second ? "deleted" : "changed") +
                    " before an installation is " + (is ? "changed otherwise" : "gone") + "\n";
      expected.erase(key);
      seen.erase(key);
    }
    // Walks up from each user file to the drive: "C:\a\b" and "C:\a" are tested, and "C:", being
    // shorter than 4 characters, ends the loop.
    for (const std::string &path : kept)
      for (std::string folder = parentOf(path); !folder.empty() && folder.size() > 3; folder = parentOf(folder))
        if (!exists(folder))
          problems += "  the folder " + folder + " of the user's file is gone\n";
    if (expected != seen || !problems.empty())
      fail("the machine is not as before the journey:\n" + problems + difference(expected, seen), outcome);
  }

  // The rule for runs that must have no effect: failed, cancelled or left installations restore
  // the state from before that step, which may be an installed earlier version, so the baseline
  // would be the wrong thing to compare with.
  void expectUnchanged(const Snapshot &before, const Outcome *outcome, const std::string &what) {
    Snapshot now = snapshot(product);
    if (now != before)
      fail(what + ", but the machine changed:\n" + difference(before, now), outcome);
  }

  // After a run that ended as the model says.
  void expectModel(const Outcome *outcome) {
    if (model.version)
      expectInstalled(outcome);
    else
      expectAsAtStart(outcome);
  }

  // The kill points that every run of its kind passes.
  static bool alwaysReached(const std::string &point) {
    for (const char *always :
         {"startup", "file-recorded", "backup-placed", "log-placed", "marker-written", "replay-records"})
      if (point == always)
        return true;
    return false;
  }

  // Must run before expectInstalled(), which reads the model. The installation has put the
  // product's files back, so the user's changes so far no longer excuse the files on disk; they
  // move to `changedBefore`, where expectAsAtStart() accepts them as originals brought back from
  // the backup.
  void installSucceeded(const Step &step) {
    model.version = step.version;
    model.extras = step.extras;
    model.folder = folderFor();
    for (const std::string &path : edited)
      changedBefore.emplace_back(path, deleted.count(path) != 0);
    deleted.clear();
    edited.clear();
  }

  void runStep(const Step &step) {
    Snapshot before = snapshot(product);
    stepStart = before;
    // A held file concerns just the step after kUserHolds. The flag is moved into a local and
    // cleared at once; while it is set, a failure with 1603 is an allowed end of that step.
    bool releaseAfter = heldForNext;
    heldForNext = false;
    switch (step.kind) {
    case StepKind::kInstall: {
      // An installation runs an earlier uninstaller when a version is installed or the product has
      // previousCheck. The share of the machine is taken just for those runs and given back
      // straight after, before the slower reading of the machine.
      bool uninstallerRuns = model.version != 0 || product.previousCheck;
      std::unique_ptr<MachineShare> share(uninstallerRuns ? new MachineShare : nullptr);
      Outcome outcome = journeys::run(installRequest(step));
      share.reset();
      bool mayFail = releaseAfter;
      // Without a held file the installation has to succeed. With one, either it succeeds, or it
      // fails and must have undone all it did.
      if (!codeIs(outcome, mayFail ? std::initializer_list<long>{0, 1603} : std::initializer_list<long>{0},
                  "the installation"))
        break;
      if (step.mode != RunMode::kGraphical)
        saysWhatItsCodeSays(outcome, step.mode == RunMode::kAuto);
      else if (outcome.code != 0 && outcome.out.find("message box") == std::string::npos)
        fail("the graphical installation ended " + std::to_string(outcome.code) + " but showed no message\n", &outcome);
      if (outcome.code == 0) {
        installSucceeded(step);
        if (releaseAfter)
          held.reset();
        expectInstalled(&outcome);
      } else {
        held.reset();
        expectUnchanged(before, &outcome, "the installation failed");
      }
      break;
    }
    case StepKind::kCancelAtFile: {
      std::string why;
      // Ctrl-C can be sent just within a console of our own. Where there is none the step is noted
      // as skipped, not failed, and the model stays as it is.
      if (!ownConsole(why)) {
        skipped += "cancel: " + why + "\n";
        break;
      }
      bool uninstallerRuns = model.version != 0 || product.previousCheck;
      std::unique_ptr<MachineShare> share(uninstallerRuns ? new MachineShare : nullptr);
      RunRequest request = installRequest(step);
      // The pause at each begun file leaves time for the Ctrl-C to arrive while files are still
      // being copied. If it comes too late, the installation ends 0 and is checked as a complete
      // one.
      request.environment.emplace_back("QUIRN_PAUSE_AT", "file-begun:300");
      request.ctrlCAfterFiles = step.number;
      Outcome outcome = journeys::run(request);
      share.reset();
      if (!codeIs(outcome, {1602, 0}, "the cancelled installation"))
        break;
      if (outcome.code == 0) {
        // The Ctrl-C came after the copy, which cannot stop then.
        installSucceeded(step);
        expectInstalled(&outcome);
      } else {
        expectUnchanged(before, &outcome, "the installation was cancelled");
      }
      break;
    }
    case StepKind::kKilled: {
      bool uninstallerRuns = model.version != 0 || product.previousCheck;
      std::unique_ptr<MachineShare> share(uninstallerRuns ? new MachineShare : nullptr);
      RunRequest request = installRequest(step);
      request.environment.emplace_back("QUIRN_KILL_AT", step.point);
      Outcome outcome = journeys::run(request);
      share.reset();
      // A kill in the uninstaller of the earlier installation that the run starts fails the run.
      if (!codeIs(outcome, {99, 0, 1603}, "the killed installation"))
        break;
      // 99 is the code of a run ended at its kill point. An end with 0 is fine for a point that
      // not all runs pass, but for the others it means that the kill points did not work and the
      // step tested nothing.
      if (outcome.code == 0 && alwaysReached(step.point)) {
        fail("the run ended 0 without reaching " + step.point + " (is it the tests' build of the installer?)\n",
             &outcome);
      } else if (outcome.code == 0) {
        installSucceeded(step); // the point was not passed
        expectInstalled(&outcome);
      }
      // Killed: the next step (the installer again) is checked against the model.
      break;
    }
    case StepKind::kFirstPageClose: {
      Outcome outcome = journeys::run(installRequest(step));
      if (!codeIs(outcome, {1602}, "the installer left at its first question"))
        break;
      expectUnchanged(before, &outcome, "the installer was left at its first question");
      break;
    }
    case StepKind::kUninstall:
    case StepKind::kUninstallKilled: {
      // The command comes from the entry, not from the model, so a wrong or missing entry is found
      // by using it as the user would.
      std::string command = entryCommand();
      bool killed = step.kind == StepKind::kUninstallKilled;
      if (command.empty()) {
        // The model still says installed, because the kill left the state open. Installing the
        // same version with the same component brings machine and model together again; run() then
        // adds the uninstallation that removes it.
        if (model.version != 0 && afterKilledUninstall) {
          // The killed uninstallation removed the entry: the user runs the installer again.
          afterKilledUninstall = false;
          Step again;
          again.version = model.version;
          again.extras = model.extras;
          again.mode = product.source == FolderSource::kTyped ? RunMode::kConsole : RunMode::kAuto;
          runStep(again);
          return;
        }
        if (model.version != 0)
          fail("the product is installed but has no Uninstall entry to remove it with\n" +
               difference(start, snapshot(product)));
        break; // nothing installed, nothing to remove
      }
      afterKilledUninstall = false;
      MachineShare share;
      Outcome outcome = uninstall(command, step.appsList && !killed, killed ? step.point : "");
      dropPendingRenames(work.path());
      if (killed) {
        if (!codeIs(outcome, {99, 0}, "the killed uninstallation"))
          break;
        // The machine may be halfway here, so nothing is compared and the model keeps its version.
        // The flag lets the next uninstallation accept that the entry is already gone.
        if (outcome.code == 99) {
          afterKilledUninstall = true;
          break;
        }
        if (alwaysReached(step.point))
          fail("the uninstallation ended 0 without reaching " + step.point + "\n", &outcome);
      } else if (!codeIs(outcome, releaseAfter ? std::initializer_list<long>{0, 1603} : std::initializer_list<long>{0},
                         "the uninstallation")) {
        break;
      }
      // The command's first process may hand over to a child and end 0 before it. Any other code
      // must be the child's own, or a script waiting for the command would be told something else
      // than what happened.
      if (outcome.child && outcome.parentCode != 0 && outcome.parentCode != outcome.code)
        fail("the entry's command ended " + std::to_string(outcome.parentCode) + " but its uninstallation " +
                 std::to_string(outcome.code) + "\n",
             &outcome);
      if (outcome.code == 0) {
        model.version = 0;
        if (releaseAfter)
          held.reset();
        expectAsAtStart(&outcome);
      } else {
        // A failed uninstallation keeps its entry and what its command needs, so that the
        // user's next step (the command again) finishes it.
        held.reset();
        std::string again = entryCommand();
        // The program is the text between the first two quotes: in `"C:\a.exe" x` the second quote
        // is at index 9, so substr(1, 8) gives C:\a.exe.
        if (again.empty())
          fail("the failed uninstallation removed its entry\n", &outcome);
        else if (!exists(again.substr(1, again.find('"', 1) - 1)) || !exists(model.folder + "\\uninstall.log"))
          fail("the failed uninstallation lost the program or the log its entry's command needs: " + again + "\n",
               &outcome);
      }
      break;
    }
    case StepKind::kUninstallAgain: {
      if (model.version != 0) { // the last one failed: it is run again
        Step again;
        again.kind = StepKind::kUninstall;
        runStep(again);
        return;
      }
      // Empty when no uninstallation has been run in this journey, and then there is nothing to
      // run again.
      std::string command = lastCommand;
      if (command.empty())
        break;
      std::string program = command.substr(1, command.find('"', 1) - 1);
      if (!exists(program)) {
        skipped += "uninstall again: " + program + " is gone\n";
        break;
      }
      MachineShare share;
      Outcome outcome = uninstall(command, false, "");
      dropPendingRenames(work.path());
      if (model.version == 0) {
        // The second run has nothing to remove, so an uninstallation that reports success is a
        // fault. Whatever its code, the machine must be as before the step.
        if (outcome.code == 0 && outcome.child)
          fail("the uninstallation of a product that is gone ended 0\n", &outcome);
        expectUnchanged(before, &outcome, "the product was gone already");
      }
      break;
    }
    case StepKind::kUserAdds: {
      if (!model.version)
        break;
      static const char *places[] = {"", "bin\\", "my stuff\\", "data\\deep\\"};
      std::string folder = model.folder + "\\" + places[step.number % 4];
      // The folder ends in a backslash; adding a letter and taking the parent drops it, as
      // "C:\P\bin\x" gives "C:\P\bin".
      makeFolders(parentOf(folder + "x"));
      UserFile file{folder + "user file " + std::to_string(step.number) + ".txt",
                    "the user's own file " + std::to_string(step.number) + "\r\n"};
      writeWholeFile(file.path, file.content);
      userFiles.push_back(file);
      break;
    }
    case StepKind::kUserEdits:
    case StepKind::kUserDeletes:
    case StepKind::kUserHolds: {
      std::map<std::string, std::string> files = productFiles(model);
      if (files.empty())
        break;
      auto it = files.begin();
      // The remainder keeps the number in range for versions with fewer files: 7 with 5 files
      // picks the one at index 2.
      std::advance(it, step.number % files.size());
      std::string path;
      // The map holds folded paths. The path as the description spells it is looked up again,
      // because `edited` is later matched against the keys of a snapshot, which are not folded.
      for (const ProductFile &file : product.files[model.version - 1])
        if (folded(model.folder + "\\" + file.path) == it->first)
          path = model.folder + "\\" + file.path;
      if (step.kind == StepKind::kUserEdits) {
        // The added line makes the content differ from both versions, and expectAsAtStart()
        // searches for exactly this text, so the two must be changed together.
        writeWholeFile(path, readWholeFile(path) + "edited by the user\r\n");
        edited.push_back(path);
      } else if (step.kind == StepKind::kUserDeletes) {
        DeleteFileW(wide(path).c_str());
        edited.push_back(path);
        deleted.insert(path);
      } else {
        // Others may still read the file, so snapshots work, but may not write, delete or rename
        // it while the handle is open. That is what a running program does to an installer that
        // wants to replace its file.
        held.reset(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        heldForNext = true;
      }
      break;
    }
    }
  }

  testsupport::ScratchFolder work;
  // Indexed by version, so that place 0 stays empty.
  std::string installers[3];
  // `start` is the machine before the journey and does not change after run() has read it;
  // `stepStart` is read anew at the beginning of each step for the reports of codeIs().
  Snapshot start, stepStart;
  Model model;
  std::vector<UserFile> userFiles;
  std::vector<std::string> edited; // product files the user changed or deleted
  // Such files that a later installation replaced, each with whether the user had deleted it.
  std::vector<std::pair<std::string, bool>> changedBefore;
  std::set<std::string> deleted; // of `edited`
  UniqueFileHandle held;
  bool heldForNext = false;
  bool afterKilledUninstall = false;
  std::string lastCommand;
  size_t current = 0;
  int runs = 0;
  std::string failure;

public:
  std::string skipped;
  std::string trace; // each step and how it ended
  std::string lastResult = "done";
};

// A row of a seed list: the seed and, for a fault still open, its description.
struct SeedRow {
  uint64_t seed = 0;
  std::string open; // empty: expected to pass
};

// GoogleTest finds this by the type's namespace and prints the seed in its messages, where it
// would otherwise print the bytes of the structure.
void PrintTo(const SeedRow &row, std::ostream *out) { *out << row.seed; }

// A row is a seed, optionally the word open, and a remark behind '#'. "17 open # text" gives seed
// 17 with the remark as its fault; "17 # text" is expected to pass. Lines without a leading
// number, such as blank ones and remarks, are passed over, and a list that cannot be read gives no
// rows.
std::vector<SeedRow> readList(const std::string &path) {
  std::vector<SeedRow> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    size_t hash = line.find('#');
    std::string body = line.substr(0, hash);
    std::istringstream fields(body);
    SeedRow row;
    std::string word;
    if (!(fields >> row.seed))
      continue;
    if (fields >> word && word == "open")
      row.open = hash == std::string::npos ? "open" : line.substr(hash + 1);
    rows.push_back(row);
  }
  return rows;
}

// Seeds from the environment replace both lists: "3,9-11" gives 3, 9, 10 and 11. Their `open`
// stays empty, so a seed named there runs even when a list marks its fault as open.
std::vector<SeedRow> seeds() {
  std::vector<SeedRow> rows;
  if (const char *chosen = getenv("QUIRN_JOURNEY_SEEDS")) {
    std::string text = chosen;
    for (char &c : text)
      if (c == ',')
        c = ' ';
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
      size_t dash = item.find('-');
      uint64_t first = strtoull(item.c_str(), nullptr, 10);
      uint64_t last = dash == std::string::npos ? first : strtoull(item.c_str() + dash + 1, nullptr, 10);
      for (uint64_t seed = first; seed <= last; ++seed)
        rows.push_back({seed, ""});
    }
    return rows;
  }
  // A seed in both lists is taken once, from seeds.txt, which is read first. The tests are named
  // by their seed, and GoogleTest requires those names to be unique.
  std::set<uint64_t> seen;
  for (const char *list : {"/seeds.txt", "/regressions.txt"})
    for (const SeedRow &row : readList(testsupport::windowsPath(std::string(QUIRN_JOURNEYS_DIR) + list)))
      if (seen.insert(row.seed).second)
        rows.push_back(row);
  return rows;
}

class Journeys : public ::testing::TestWithParam<SeedRow> {};

TEST_P(Journeys, EveryStepLeavesTheMachineAsTheOracleSays) {
  const SeedRow &row = GetParam();
  if (!row.open.empty() && !getenv("QUIRN_JOURNEYS_OPEN"))
    GTEST_SKIP() << "seed " << row.seed << " finds a fault that is still open:" << row.open
                 << " (QUIRN_JOURNEYS_OPEN=1 runs it)";
  JourneyRun journey(row.seed);
  // Prints the product and its steps without running them, which shows what a seed stands for
  // before it is put into a list.
  if (getenv("QUIRN_JOURNEYS_LIST")) {
    // Only what the seed generates.
    std::printf("%s%s", journey.product.summary().c_str(), journey.journey.describe().c_str());
    return;
  }
  std::string failure = journey.run();
  std::printf("%s", journey.trace.c_str());
  std::printf("[journey] seed %llu: %zu of %zu steps%s\n", static_cast<unsigned long long>(row.seed), journey.steps,
              journey.journey.steps.size(), failure.empty() ? ", passed" : ", FAILED");
  if (!journey.skipped.empty())
    std::printf("[journey] seed %llu skipped: %s", static_cast<unsigned long long>(row.seed), journey.skipped.c_str());
  EXPECT_TRUE(failure.empty()) << failure;
}

// The seeds are read when GoogleTest registers the tests, so QUIRN_JOURNEY_SEEDS has to be set
// before the program starts.
INSTANTIATE_TEST_SUITE_P(Seeds, Journeys, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<SeedRow> &info) {
                           // Named by seed and not by position, so a test keeps its name when rows
                           // are added to the lists.
                           return "seed" + std::to_string(info.param.seed);
                         });

} // namespace
} // namespace journeys
