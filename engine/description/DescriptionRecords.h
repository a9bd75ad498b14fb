#pragma once

#include "engine/description/DialogDesc.h"
#include "engine/description/FileSetDesc.h"
#include "engine/procedures/RunMode.h"
#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <string>

class ColourTheme;
class DecompressManager;
class DiskSpaceEvaluator;
class InstallExchangeInfo;
class PXML;

// What the records read and fill of their installer: its interface (the variables, conditions,
// product texts and log sink, reached virtually so that a derived installer's own take part),
// the parsed description, the colour theme, the payload's file table, the disk-space evaluator
// that the file sets fill and the seven user-interface settings.
struct DescriptionRecordsContext {
  InstallExchangeInfo &installer;
  PXML &description;
  const ColourTheme &colourTheme;
  DecompressManager &payload;
  DiskSpaceEvaluator &diskSpace;
  const int *uiConfiguration;
};

// The records an installer builds from its description: the dialogs and the exit confirmation,
// the file sets and their files, and the product texts read from it. Installer holds one; it
// reads its own records from the installer's description and offers the product accessors.
class DescriptionRecords {
public:
  explicit DescriptionRecords(const DescriptionRecordsContext &context);
  DescriptionRecords(const DescriptionRecords &) = delete;
  DescriptionRecords &operator=(const DescriptionRecords &) = delete;

  // The dialogs in the description's order, each with its sub-dialogs.
  DynArray<DialogDesc> &dialogs() { return dialogList; }
  const DynArray<DialogDesc> &dialogs() const { return dialogList; }
  // The ExitConfirmation dialog; its record exists also when the description has none.
  DialogDesc &exitDialog() { return exitConfirmation; }
  const DialogDesc &exitDialog() const { return exitConfirmation; }
  bool hasExitDialog() const { return hasExitConfirmation; }
  // Starts the exit confirmation's record afresh; the description has one.
  DialogDesc &resetExitDialog();
  // The colours of the page (of its sub-dialog for subDialog >= 0); unset outside the ranges.
  ColourPair getDialogColours(int dialog, int subDialog) const;

  // The file sets and their files; a file names its set by index.
  DynArray<FileSetDesc> &fileSets() { return fileSetList; }
  const DynArray<FileSetDesc> &fileSets() const { return fileSetList; }
  DynArray<FileDesc> &files() { return fileList; }
  const DynArray<FileDesc> &files() const { return fileList; }
  // Drops the file sets and their files with the payload data.
  void releaseFileSets();

  // Reads the dialogs of <Dialogs> (of <UninstallDialogs> for the uninstaller's run) and the
  // ExitConfirmation (DialogReaders.cpp); 0 on success, -1 when the element is missing or a
  // dialog that promises sub-dialogs yields none. A page without buttons gets the default ones.
  int readDialogs(RunMode mode);
  // The first field whose "Type" names no field kind, as readDialogs met it; empty when none did.
  const std::string &unknownFieldKind() const { return firstUnknownFieldKind; }
  // Reads the named FileSet elements and their FN files (FileSetReader.cpp), with, when the run
  // installs, the sizes of their payload entries and their disk space; always 0.
  int readFileSets(RunMode mode);

  // Product texts (ProductAccessors.cpp), copied into the buffer; -1 when the buffer or the
  // text is missing. The paths of the Uninstall element have their variables substituted (1 when
  // that leaves nothing); the title falls back to the full name and version.
  int getFullname(char *buffer, int size);
  int getTitle(char *buffer, int size);
  int getMajorVersion(char *buffer, int size);
  int getFullVersion(char *buffer, int size);
  int getWebsite(char *buffer, int size);
  int getSupportEmail(char *buffer, int size);
  int getInstallLogFile(char *buffer, int size);
  int getInstallBackupFile(char *buffer, int size);
  int getUninstallCmd(char *buffer, int size);
  int getUninstallXmlFile(char *buffer, int size);
  int getInstallHelpURL(char *buffer, int size);
  // The AbortMessages text of the kind (5 busy, 1 installing, else cancel) with its variables
  // expanded, and whether its Skip condition holds.
  SharedString &getAbortMessage(SharedString &out, int kind, int *skip);

  // The installed path of the file set entry whose "Alias" is `alias` (FileSetReader.cpp); -1
  // in every case, the buffer is written only when the entry is found.
  int getAliasDestination(const char *alias, char *buffer, int size);

private:
  // Readers of one dialog element's attributes and children (DialogReaders.cpp).
  DialogDesc readDialogAttributes(int tagIndex);
  int readSubDialogs(DialogDesc &parent);
  int readElements(DialogDesc &dialog);
  int readFields(DialogDesc &dialog);
  int readButtons(DialogDesc &dialog);
  int readTaskList(DialogDesc &dialog);
  int readTriggers(DialogDesc &dialog);

  DescriptionRecordsContext context;
  DynArray<DialogDesc> dialogList;
  DialogDesc exitConfirmation;
  bool hasExitConfirmation = false;
  DynArray<FileSetDesc> fileSetList;
  DynArray<FileDesc> fileList;
  std::string firstUnknownFieldKind;
};
