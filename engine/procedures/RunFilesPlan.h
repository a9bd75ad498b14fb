#pragma once

// A RunFiles child planned from the description as data: what it does, on what, how a program
// is started and where its result goes. Each child is planned when its turn comes, since one
// before it may set the variables it names (ResultVariable); the Windows layer carries it out.
#include <cstdint>
#include <string>

class Installer;

// What a child does; kUnknown for an element that names no action.
enum class RunFileKind : uint8_t {
  kOpenDocument,
  kOpenUrl,
  kRunProgram,
  kRunProgramEx,
  kCopyFile,
  kRegistry,
  kRemoveFile,
  kRemoveDir,
  kCreateFile,
  kChangeOwner,
  kUnknown,
};
constexpr int kRunFileKinds = static_cast<int>(RunFileKind::kUnknown);

// What the uninstallation's confinement takes from a child of the kind, beside the Dest folder it
// takes from every element: nothing, since the child changes nothing that the uninstallation
// undoes (a started program, an opened document, an owner); nothing more, since it changes only
// files in its Dest; the keys and values of its registry plan; or the file, or the folder, that
// its text names.
enum class RunFileRoots { kNothingUndone, kDestination, kRegistryPlan, kTextFile, kTextFolder };

struct RunFileKindRow {
  const char *name;   // the element name, without regard to case
  bool needsText;     // an element without text is skipped
  bool keepsUrl;      // the text is not corrected as a path
  RunFileRoots roots; // what the confinement of its undo takes from it
};

// In the order of RunFileKind; a row without a column does not build.
constexpr RunFileKindRow kRunFileKindRows[] = {
    {"OpenDocument", true, false, RunFileRoots::kNothingUndone},
    {"OpenURL", true, true, RunFileRoots::kNothingUndone},
    {"RunProgram", true, false, RunFileRoots::kNothingUndone},
    {"RunProgramEx", false, false, RunFileRoots::kNothingUndone},
    {"CopyFile", true, false, RunFileRoots::kDestination},
    {"Registry", false, false, RunFileRoots::kRegistryPlan},
    {"RemoveFile", true, false, RunFileRoots::kTextFile},
    {"RemoveDir", true, false, RunFileRoots::kTextFolder},
    {"CreateFile", true, false, RunFileRoots::kDestination},
    {"ChangeOwner", true, false, RunFileRoots::kNothingUndone},
};
static_assert(sizeof kRunFileKindRows / sizeof kRunFileKindRows[0] == kRunFileKinds, "every RunFiles kind has a row");

// The row of the element name (case ignored); null for a name that no kind has.
const RunFileKindRow *runFileKindRow(const char *name);

// Bits of the Details attribute.
enum RunFileDetails : int {
  kRunNoExpansion = 1,
  kRunNoPathCorrection = 2,
  kRunLowercase = 4,
  kRunUppercase = 8,
  kRunLessDebug = 0x10,
  kRunRecursive = 0x20,
};

struct PlannedRunFile {
  int child = -1;
  RunFileKind kind = RunFileKind::kUnknown;
  bool runs = false;       // a known action with the text it needs
  std::string shown;       // the Log attribute substituted, shown before the action
  bool showLine = false;   // a non-empty Log attribute is given
  int details = 0;         // RunFileDetails
  std::string target;      // the text: substituted unless NoExpansion, a Windows path unless a
                           // URL or NoPathCorrection, its case changed as Details says
  bool resolved = false;   // NoExpansion, or every variable of the text resolved
  std::string destination; // Dest substituted, doubled separators removed
  bool destinationGiven = false;
  bool destinationBlank = true; // Dest is absent or empty as written
  std::string arguments;        // substituted, each value from outside the description as data
  std::string argumentsShown;   // the same with the values of passwords masked, for the log
  bool argumentsGiven = false;
  std::string refusedValue; // the reference whose value cannot be passed as data; the program
                            // is not started
  std::string workDir;      // substituted, a Windows path
  bool workDirGiven = false;
  int runFlags = 0;           // 2 Wait, 4 AsRoot, 8 Asynchronous, 0x10 progress, 0x20 no error output
  int pollInterval = 0;       // of ProgressUpdate, in milliseconds
  std::string resultVariable; // empty for none
  // CreateFile: StripExeExt, ExpandVarsInFile and FileMod (0444 unless one that parses is given).
  bool stripExtension = false;
  bool expandVariables = false;
  uint32_t fileMode = 0444;
};

// The child of a RunFiles element of `tag` as the description and the variables now give it;
// the warnings of its attributes go to the installer's log.
PlannedRunFile planRunFile(Installer &installer, const char *tag, int child);
