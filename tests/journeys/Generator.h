#pragma once
// The journeys' generator: from one seed, a product as a new author would write it (its
// description, its files in two versions, what the user's machine holds before) and a journey,
// the steps a user or a script takes with it. The same seed gives the same product and journey:
// the regression rows depend on it, so a new choice draws after the existing ones, never before.
#include <cstdint>
#include <string>
#include <vector>

namespace journeys {

// A small deterministic generator (splitmix64), the same on every platform and compiler.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // 0 .. n-1
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T> const T &pick(const std::vector<T> &items) {
    return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
  }

private:
  uint64_t state_;
};

// Where the install folder comes from.
enum class FolderSource { kDefault, kTyped, kCommandLine, kAnswerFile };
const char *folderSourceName(FolderSource source);

struct ProductFile {
  std::string path;    // below the install folder, with backslashes
  std::string content; // its bytes
  bool backupExisting = false;
  bool extras = false;   // in the component the user may leave out
  bool onlyWith = false; // a file condition: only when the extras are chosen
  std::string alias() const;
};

// What the INI file of the user looks like before.
struct IniStyle {
  int encoding = 0; // 0 ANSI, 1 UTF-8 with its mark, 2 UTF-16 LE with its mark
  bool spaced = false;
  bool lf = false; // line ends \n rather than \r\n
  bool comments = false;
};

struct Product {
  uint64_t seed = 0;
  std::string tag;  // "J<seed>": names the keys, variables and folders of this seed
  std::string name; // the product's full name, the Uninstall entry's key
  FolderSource source = FolderSource::kDefault;
  int depth = 1;             // folders the first installation makes (1-3)
  bool vendorExists = false; // the product folder's parent is there before, with a file of another product
  bool usersFolder = false;  // the product folder is there before, with the user's files in it
  bool useOld = false;
  bool previousCheck = false;
  bool extras = false;        // a component (a check box) with files of its own
  bool extrasDefault = false; // its default
  bool registry = false, registryOverExisting = false, hkcu = false;
  bool environment = false, appendExists = false;
  bool ini = false;
  IniStyle iniStyle;
  bool shortcut = false, shortcutInStartMenu = false;
  bool modify = false;
  bool solid = false;
  bool graphical = false;            // its pages have buttons, and a journey installs it on the display by keys
  bool ownFilesWildcards = true;     // its UninstallWildcards name the action log and the backup
  std::vector<ProductFile> files[2]; // version 1 and 2

  // Paths (Windows, UTF-8).
  std::string root;          // C:\quirn-journeys\<tag>: typed folders and the user's own files
  std::string programFiles;  // the system's Program Files folder
  std::string vendor;        // the folder of the vendor at the top of the default folder
  std::string startMenu;     // the start menu folder of the product's shortcut
  std::string defaultFolder; // the description's default install folder
  std::string chosenFolder;  // where the user installs (the default or a folder the user gives)
  std::string userIni() const { return root + "\\settings\\user.ini"; }
  std::string hostsFile() const { return root + "\\settings\\hosts.txt"; }
  std::string shortcutFolder() const { return shortcutInStartMenu ? startMenu : root + "\\Menu"; }
  std::string shortcutFile() const { return shortcutFolder() + "\\" + name + " readme.lnk"; }
  std::string machineKey() const { return "Software\\QuirnJourneys\\" + tag; }
  std::string appendVariable() const { return "QJ_" + tag + "_APPEND"; }
  std::string replaceVariable() const { return "QJ_" + tag + "_REPLACE"; }
  std::string entryKey() const { return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name; }
  static constexpr const char *kUninstaller = "Uninstall Journey.exe";

  // The installation description of version 1 or 2.
  std::string description(int version) const;
  // The product in a few lines, for a failure's report.
  std::string summary() const;
};

// The user's and the scripts' steps.
enum class StepKind {
  kInstall,        // the installer of `version`, as `mode` says
  kCancelAtFile,   // the installer in the console, Ctrl-C once `number` files are written
  kKilled,         // the installer killed at `point`
  kFirstPageClose, // the installer started and left at its first question
  kUninstall,      // the entry's command: with -auto, or as the Apps list runs it
  kUninstallKilled,
  kUninstallAgain, // the command of an entry that is gone, run again
  kUserAdds,
  kUserEdits,
  kUserDeletes,
  kUserHolds, // holds a product file open during the next step
};

// kGraphical: on the virtual display, answered from the keyboard.
enum class RunMode { kAuto, kConsole, kGraphical };

struct Step {
  StepKind kind = StepKind::kInstall;
  int version = 1;
  RunMode mode = RunMode::kAuto;
  bool extras = false;   // the component's answer
  bool appsList = false; // an uninstallation as the Apps list runs the entry's command
  std::string point;     // a kill point (QUIRN_KILL_AT)
  int number = 0;        // the file to cancel at; the user's file to touch
  std::string describe() const;
};

struct Journey {
  std::vector<Step> steps;
  std::string describe() const;
};

// The text escaped for an XML element's text or attribute.
std::string xmlText(const std::string &text);

Product makeProduct(uint64_t seed);
Journey makeJourney(const Product &product, uint64_t seed);

} // namespace journeys
