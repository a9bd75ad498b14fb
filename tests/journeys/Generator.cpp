/*
 * Builds random test products, and the sequences of steps to run on them, from a seed. makeProduct
 * draws a product's options, its folders and the files of its two versions; Product::description
 * turns one version into the installer's XML; makeJourney lines up installs, interruptions, user
 * changes and uninstalls for that product. The summary and describe functions put the same data
 * into words. Nothing is installed here, the results are plain data. A draw moves the generator
 * on, so a draw that is added, removed or moved changes what the same seed gives after it.
 */
#include "tests/journeys/Generator.h"

#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <shlobj.h>

#include <sstream>

namespace journeys {

// These are the steps of SplitMix64: the state moves on by a fixed odd constant, and a mixed copy
// of it is returned. The method relies on unsigned arithmetic wrapping around. The mixing makes
// neighbouring seeds give unlike numbers, which matters because makeProduct and makeJourney start
// from neighbouring ones.
uint64_t Random::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

const char *folderSourceName(FolderSource source) {
  switch (source) {
  case FolderSource::kDefault:
    return "its default";
  case FolderSource::kTyped:
    return "typed at the console";
  case FolderSource::kCommandLine:
    return "-VARIABLE_INSTALLDIR= on the command line";
  case FolderSource::kAnswerFile:
    return "the answer file";
  }
  // Reached for a number cast to the type that matches no enumerator. The switch has no default,
  // so a compiler can warn when a new source has no name here.
  return "?";
}

// The path "data\deep\table.dat" becomes "data_deep_table.dat". Paths that differ just in a
// backslash against an underscore would share one alias; those made in makeProduct contain no
// underscore, and new ones should keep to that.
std::string ProductFile::alias() const {
  std::string out;
  for (char c : path)
    out += c == '\\' ? '_' : c;
  return out;
}

// Characters are replaced one by one in a new string, so the "&" of an inserted entity is not
// escaped again. Apostrophes stay as they are, so an attribute that takes this text must stand in
// double quotes, as in description().
std::string xmlText(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

namespace {

// Gives an empty string when Windows does not report the folder or the conversion yields null. The
// result is a copy, made while the converter still exists.
std::string shellFolder(int id) {
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, 0, path)))
    return std::string();
  WideNarrowString narrow(path);
  return narrow.narrow() ? narrow.narrow() : "";
}

// Text of mixed lines, some long, unique to the seed and the file.
std::string textContent(Random &random, const std::string &label) {
  std::string out;
  int lines = 1 + random.below(40);
  for (int i = 0; i < lines; ++i) {
    out += label + " line " + std::to_string(i) + " " + std::to_string(random.next());
    if (random.chance(10))
      out += std::string(static_cast<size_t>(random.below(3000)), static_cast<char>('a' + random.below(26)));
    out += "\r\n";
  }
  return out;
}

// The bytes come from a 64-bit number, lowest byte first. At every eighth byte the number is kept
// with a chance of 70 in 100 and drawn anew otherwise, so the file mixes repeated blocks of 8
// bytes with fresh ones and compresses in part. A size of 0 gives an empty string but still uses
// one draw.
std::string binaryContent(Random &random, size_t size) {
  std::string out(size, '\0');
  uint64_t value = random.next();
  for (size_t i = 0; i < size; ++i) {
    if (i % 8 == 0)
      value = random.chance(70) ? value : random.next();
    out[i] = static_cast<char>((value >> ((i % 8) * 8)) & 0xFF);
  }
  return out;
}

// These endings put XML characters, quotes, letters outside ASCII, percent signs and semicolons
// into the product name. The name becomes a folder level and the file name of a shortcut, so an
// entry must not hold a character that Windows forbids there, such as a colon or a double quote.
// The bytes must be UTF-8, the encoding that description() declares.
const std::vector<std::string> kDecorations = {
    "",          " & Co",     " (x64)",       " 'Beta'",      " Ünïcødé",        " + Tools, v1.0", " #1 ~ Édition",
    " – Studio", " 100% Pro", " {Lab} $work", " Großes Büro", " ; semi = colon",
};

} // namespace

// The starting state is odd here and even in makeJourney: seed 7 gives 15 and 16. Both can
// therefore take the same seed without starting alike.
Product makeProduct(uint64_t seed) {
  Random random(seed * 2 + 1);
  Product p;
  p.seed = seed;
  p.tag = "J" + std::to_string(seed);
  p.name = "Quirn Journey " + std::to_string(seed) + random.pick(kDecorations);
  p.source = static_cast<FolderSource>(random.below(4));
  p.depth = 1 + random.below(3);
  p.usersFolder = random.chance(20);
  // At depth 1 the vendor folder is the install folder itself, so a vendor folder that exists
  // beforehand needs depth 2 or more. The chance comes last in the condition, so products ruled
  // out earlier use no draw for it.
  p.vendorExists = !p.usersFolder && p.depth >= 2 && random.chance(40);
  p.useOld = random.chance(50);
  p.previousCheck = random.chance(50);
  p.extras = random.chance(60);
  p.extrasDefault = random.chance(50);
  p.registry = random.chance(70);
  p.registryOverExisting = random.chance(70);
  p.hkcu = random.chance(30);
  p.environment = random.chance(60);
  p.appendExists = random.chance(50);
  p.ini = random.chance(60);
  // UTF-16 files are few, as on users' machines (the installer changes them in their encoding).
  p.iniStyle.encoding = random.chance(10) ? 2 : random.below(2);
  p.iniStyle.spaced = random.chance(50);
  p.iniStyle.lf = random.chance(30);
  p.iniStyle.comments = random.chance(50);
  p.shortcut = random.chance(60);
  p.shortcutInStartMenu = random.chance(50);
  p.modify = random.chance(40);
  p.solid = random.chance(50);

  p.root = "C:\\quirn-journeys\\" + p.tag;
  p.programFiles = shellFolder(CSIDL_PROGRAM_FILES);
  p.startMenu =
      shellFolder(CSIDL_COMMON_APPDATA) + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quirn Journeys " + p.tag;
  // The folder levels below their base: the first one unique to the seed in Program Files.
  auto folderBelow = [&](const std::string &base, const std::string &first) {
    // With the first level "Tools", depth 1 ends there, depth 2 adds the product name and depth 3
    // puts "Suite" between the two.
    std::string folder = base + "\\" + first;
    if (p.depth >= 3)
      folder += "\\Suite";
    if (p.depth >= 2)
      folder += "\\" + p.name;
    return folder;
  };
  p.vendor = p.programFiles + "\\Quirn Journeys " + p.tag;
  p.defaultFolder = folderBelow(p.programFiles, "Quirn Journeys " + p.tag);
  // In both branches vendor ends up as the first level of chosenFolder, below Program Files or
  // below root. defaultFolder is worked out either way, because description() writes it as the
  // default of INSTALLDIR.
  if (p.source == FolderSource::kDefault) {
    p.chosenFolder = p.defaultFolder;
  } else {
    p.chosenFolder = folderBelow(p.root, "Tools");
    p.vendor = p.root + "\\Tools";
  }

  // Version 1: a readme, a settings file, a binary, a file in a subfolder, a file the text
  // modification adds from, and the component's files.
  std::vector<ProductFile> &one = p.files[0];
  // The braces matter here: list initialisation evaluates its parts from left to right, so the
  // content is drawn before the backup flag.
  one.push_back({"readme.txt", textContent(random, p.tag + " readme v1"), random.chance(50)});
  one.push_back({"bin\\settings.ini", "[General]\r\nVersion=1\r\nTag=" + p.tag + "\r\n", random.chance(60)});
  one.push_back({"bin\\tool.dll", binaryContent(random, static_cast<size_t>(1000 + random.below(300000))), false});
  if (random.chance(50))
    one.push_back({"data\\deep\\table.dat", binaryContent(random, static_cast<size_t>(random.below(5000))), false});
  if (random.chance(30))
    one.push_back({"empty.txt", "", random.chance(50)});
  int many = random.chance(25) ? 40 + random.below(30) : random.below(4);
  for (int i = 0; i < many; ++i)
    one.push_back({"parts\\p" + std::to_string(i) + ".txt", textContent(random, "part " + std::to_string(i)), false});
  if (p.modify)
    one.push_back({"change.txt", "1\n[hosts]\n1\n127.0.0.1 " + p.tag + ".invalid\n", false});
  if (p.extras) {
    // There are two ways for a file to depend on EXTRAS: notes.txt belongs to the component's own
    // file set, while extra.cfg stays in the main set and carries its own condition.
    ProductFile extra{"extras\\notes.txt", textContent(random, p.tag + " extras"), random.chance(30)};
    extra.extras = true;
    one.push_back(extra);
    ProductFile conditioned{"bin\\extra.cfg", "extras=on\r\n", false};
    conditioned.onlyWith = true;
    one.push_back(conditioned);
  }
  // Version 2 drops a file, changes others and adds one.
  std::vector<ProductFile> &two = p.files[1];
  // Works on copies, since version 1 must stay as it is. table.dat is dropped whenever it exists,
  // a file under parts with a chance of 30 in 100, and tool.dll changes with a chance of 70. A
  // file that meets no branch, such as empty.txt, is carried over with its content and flags.
  for (size_t i = 0; i < one.size(); ++i) {
    ProductFile file = one[i];
    if (file.path == "readme.txt") {
      file.content = textContent(random, p.tag + " readme v2");
    } else if (file.path == "bin\\settings.ini") {
      file.content = "[General]\r\nVersion=2\r\nTag=" + p.tag + "\r\n";
    } else if (file.path == "data\\deep\\table.dat" || (file.path.rfind("parts\\", 0) == 0 && random.chance(30))) {
      continue; // dropped
    } else if (file.path == "bin\\tool.dll" && random.chance(70)) {
      file.content = binaryContent(random, static_cast<size_t>(1000 + random.below(300000)));
    }
    two.push_back(file);
  }
  two.push_back({"bin\\added-in-2.txt", textContent(random, p.tag + " new in 2"), false});
  // Drawn apart, so that the products and journeys of the seeds before it stay as they were.
  Random later(~seed);
  p.graphical = later.chance(30);
  // A new author need not know that the uninstaller's log and backup can be named for deletion.
  p.ownFilesWildcards = later.chance(60);
  return p;
}

// version must be 1 or 2, as it indexes files directly. Names such as [INSTALLDIR] are written
// unexpanded, for the installer to fill in. The product name passes through xmlText wherever it is
// written, because the "&" in "Quirn Journey 7 & Co" would break the XML.
std::string Product::description(int version) const {
  const std::vector<ProductFile> &set = files[version - 1];
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuirnGroupInstallation>\n";
  x << "  <Desc><ProductDesc><Fullname>" << xmlText(name) << "</Fullname><Title>" << xmlText(name)
    << " setup</Title><MajorVersion>" << version << "</MajorVersion></ProductDesc></Desc>\n";
  x << "  <ProductDesc><MajorVersion>" << version
    << "</MajorVersion><MinorVersion>0</MinorVersion><MinestVersion>0</MinestVersion></ProductDesc>\n";
  x << "  <Installation>\n    <Uninstall>\n"
       "      <InstallLogFile>[INSTALLDIR]\\uninstall.log</InstallLogFile>\n"
       "      <InstallBackupFile>[INSTALLDIR]\\uninstall.bak</InstallBackupFile>\n"
       "      <UninstallXmlFile>[INSTALLDIR]\\uninstall.xml</UninstallXmlFile>\n"
       "      <UninstallCmd>[INSTALLDIR]\\"
    << kUninstaller << "</UninstallCmd>\n    </Uninstall>\n";
  x << "    <GlobalSettings>\n      <UpdateCleanupLog>0</UpdateCleanupLog>\n      <PreviousInstallationCheck>"
    << (previousCheck ? 1 : 0) << "</PreviousInstallationCheck>\n    </GlobalSettings>\n";
  if (environment) {
    x << "    <Environment>\n      <Append VarName=\"" << appendVariable()
      << "\" IsPath=\"1\" Log=\"Uninstall\">[INSTALLDIR]\\bin</Append>\n      <Replace VarName=\"" << replaceVariable()
      << "\" Log=\"Uninstall\">[INSTALLDIR]\\v" << version << "</Replace>\n    </Environment>\n";
  }
  if (ini) {
    x << "    <IniFiles>\n      <Add FileName=\"" << xmlText(userIni())
      << "\" Section=\"Main\" Key=\"Colour\">green</Add>\n"
      << "      <Add FileName=\"" << xmlText(userIni()) << "\" Section=\"Main\" Key=\"Added\">v" << version
      << "</Add>\n"
      << "      <Add FileName=\"[INSTALLDIR]\\app.ini\" Section=\"Paths\" Key=\"Home\">[INSTALLDIR]</Add>\n"
      << "    </IniFiles>\n";
  }
  if (modify)
    x << "    <ModifyFiles>\n      <File Path=\"" << xmlText(hostsFile())
      << "\" Command=\"AddAfter\">[INSTALLDIR]\\change.txt</File>\n    </ModifyFiles>\n";
  if (shortcut)
    x << "    <Shortcuts>\n      <Add Type=\"File\" Dest=\"" << xmlText(shortcutFolder())
      << "\" Target=\"[INSTALLDIR]\\readme.txt\" Description=\"Read me\">" << xmlText(name) << " readme.lnk</Add>\n"
      << "    </Shortcuts>\n";
  x << "  </Installation>\n";
  if (registry) {
    const char *place = hkcu ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    // Setting and Version contain the version number, so an upgrade has to change them, while
    // InstallDir depends on the folder alone. Version lies in the subkey Made, so the product
    // needs a key below its own.
    x << "  <AdditionalInstall>\n    <Registry>\n"
      << "      <AddValue Place=\"" << place << "\" Path=\"" << machineKey()
      << "\" Value=\"Setting\" Type=\"REG_SZ\" Expand=\"1\" ActionLog=\"1\">v" << version << " setting</AddValue>\n"
      << "      <AddValue Place=\"" << place << "\" Path=\"" << machineKey()
      << "\" Value=\"InstallDir\" Type=\"REG_SZ\" Expand=\"1\" ActionLog=\"1\">[INSTALLDIR]</AddValue>\n"
      << "      <AddValue Place=\"" << place << "\" Path=\"" << machineKey()
      << "\\Made\" Value=\"Version\" Type=\"REG_DWORD\" ActionLog=\"1\">" << version << "</AddValue>\n"
      << "    </Registry>\n  </AdditionalInstall>\n";
  }
  if (ownFilesWildcards)
    x << "  <UninstallWildcards>\n    <File Dest=\"[INSTALLDIR]\">uninstall.bak</File>\n"
         "    <File Dest=\"[INSTALLDIR]\">uninstall.log</File>\n  </UninstallWildcards>\n";
  x << "  <InstallerControlVariables>\n    <PreviousInstallation>PREVIOUS_INSTALLATION</PreviousInstallation>\n"
       "    <ShouldUninstall>SHOULD_UNINSTALL</ShouldUninstall>\n    <InstallError>INSTALL_ERROR</InstallError>\n"
       "    <UninstallError>UNINSTALL_ERROR</UninstallError>\n  </InstallerControlVariables>\n";
  // For "data\deep\table.dat" the part before the last backslash goes into Dest and "table.dat" is
  // the leaf; "readme.txt" goes straight into [INSTALLDIR]. Dest is written without xmlText, so
  // folders in a file path must contain no XML characters.
  auto fileLine = [&](const ProductFile &file) {
    std::string dest = "[INSTALLDIR]";
    size_t slash = file.path.rfind('\\');
    std::string leaf = file.path;
    if (slash != std::string::npos) {
      dest += "\\" + file.path.substr(0, slash);
      leaf = file.path.substr(slash + 1);
    }
    x << "    <FN Dest=\"" << dest << "\" Alias=\"" << xmlText(file.alias()) << "\"";
    if (file.backupExisting)
      x << " BackupExisting=\"1\"";
    if (file.onlyWith)
      x << " Condition=\"[EXTRAS]\"";
    x << ">" << xmlText(leaf) << "</FN>\n";
  };
  x << "  <FileSet Name=\"Program\" Desc=\"Program files\">\n";
  for (const ProductFile &file : set)
    if (!file.extras)
      fileLine(file);
  // The uninstaller and its XML are written for every product but are not in files, so a count
  // taken from files leaves them out.
  x << "    <FN Dest=\"[INSTALLDIR]\" Alias=\"uninstaller\">" << kUninstaller << "</FN>\n";
  x << "    <FN Dest=\"[INSTALLDIR]\" Alias=\"uninstall.xml\">uninstall.xml</FN>\n  </FileSet>\n";
  if (extras) {
    x << "  <FileSet Name=\"Extras\" Desc=\"Extras\" Condition=\"[EXTRAS]\">\n";
    for (const ProductFile &file : set)
      if (file.extras)
        fileLine(file);
    x << "  </FileSet>\n";
  }
  // The console asks the folder on its options page, and the component there. A graphical
  // product's pages have their buttons, as a window shows them.
  if (graphical) {
    // The tag is left open so that a page can end it with its own attribute and caption. The last
    // page uses it too: its button is named Next and reads Finish.
    const char *next = "<Button Name=\"Next\" x=\"100\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\"";
    const char *cancel = "<Button x=\"20\" y=\"45\" VAlign=\"bottom\" Action=\"ConfirmExit\">&amp;Cancel</Button>";
    x << "  <Dialogs>\n    <Welcome w=\"600\" h=\"400\"><Text x=\"20\" y=\"20\" w=\"-20\" h=\"30\">Welcome to "
      << xmlText(name) << "</Text>" << next << ">&amp;Next</Button>" << cancel << "</Welcome>\n";
    x << "    <Options w=\"600\" h=\"400\">\n      <Text x=\"20\" y=\"20\" w=\"-20\" h=\"30\">Where and what to "
         "install</Text>\n"
         "      <Field Type=\"Directory\" Label=\"Install folder\" x=\"20\" y=\"75\" w=\"-20\">INSTALLDIR</Field>\n";
    if (extras)
      x << "      <Field Type=\"CheckBox\" Label=\"Install the extras\" x=\"20\" w=\"-20\">EXTRAS</Field>\n";
    x << "      <Button Name=\"Back\" x=\"190\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\">&amp;Back</Button>" << next
      << " Disableable=\"1\">&amp;Next</Button>" << cancel << "\n    </Options>\n";
    x << "    <CopyProgress w=\"600\" h=\"400\"><Text x=\"20\" y=\"20\" w=\"-20\" h=\"30\">Installing " << xmlText(name)
      << "</Text>" << next << " Disableable=\"1\">&amp;Next</Button></CopyProgress>\n";
    x << "    <RegisterApplication Special=\"AutoNext\"/>\n    <Finish w=\"600\" h=\"400\" Special=\"Finish\"><Text "
         "x=\"20\" y=\"20\" w=\"-20\" h=\"30\">"
      << xmlText(name) << " is installed.</Text>" << next << ">&amp;Finish</Button></Finish>\n  </Dialogs>\n";
  } else {
    x << "  <Dialogs>\n    <Welcome Special=\"AutoNext\"><Text>Welcome to " << xmlText(name) << "</Text></Welcome>\n";
    x << "    <Options>\n      <Text>Where and what to install</Text>\n"
         "      <Field Type=\"Directory\" Label=\"Install folder\">INSTALLDIR</Field>\n";
    if (extras)
      x << "      <Field Type=\"CheckBox\" Label=\"Install the extras\">EXTRAS</Field>\n";
    x << "    </Options>\n    <CopyProgress/>\n    <RegisterApplication Special=\"AutoNext\"/>\n"
         "    <Finish Special=\"Finish\"><Text>"
      << xmlText(name) << " is installed.</Text></Finish>\n  </Dialogs>\n";
  }
  // The uninstaller's pages as the Apps list shows them: its buttons are pressed as a person does.
  x << "  <UninstallDialogs>\n    <CopyProgress w=\"500\" h=\"300\"><Text x=\"20\" y=\"20\" w=\"-20\" "
       "h=\"30\">Removing "
    << xmlText(name)
    << "</Text><Button Name=\"Next\" x=\"100\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\" "
       "Disableable=\"1\">&amp;Next</Button></CopyProgress>\n"
       "    <UnregisterApplication Special=\"AutoNext\"/>\n"
       "    <Finish w=\"500\" h=\"300\" Special=\"Finish\"><Text x=\"20\" y=\"20\" w=\"-20\" h=\"30\">Removed</Text>"
       "<Button Name=\"Next\" x=\"100\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\">&amp;Finish</Button></Finish>\n"
       "  </UninstallDialogs>\n";
  // The value is defaultFolder and not chosenFolder: a folder picked in another way must reach the
  // installer that way. EXTRAS gets a value even when the product has no such component.
  x << "  <DefValues>\n    <Value Name=\"INSTALLDIR\" DataType=\"expandvar\"" << (useOld ? " UseOld=\"1\"" : "") << ">"
    << xmlText(defaultFolder) << "</Value>\n";
  x << "    <Value Name=\"EXTRAS\" DataType=\"value\">" << (extrasDefault ? 1 : 0) << "</Value>\n  </DefValues>\n";
  x << "</QuirnGroupInstallation>\n";
  return x.str();
}

std::string Product::summary() const {
  std::ostringstream out;
  out << "product \"" << name << "\" (seed " << seed << ")\n";
  out << "  install folder: " << folderSourceName(source) << ", " << chosenFolder << " (default " << defaultFolder
      << "), " << depth << " new level(s)" << (vendorExists ? " under an existing vendor folder" : "")
      << (usersFolder ? ", the folder holds the user's files before" : "") << "\n";
  out << "  UseOld " << (useOld ? "on" : "off") << ", previous-installation check " << (previousCheck ? "on" : "off")
      << ", " << (solid ? "solid" : "plain") << " payload" << (graphical ? ", pages with buttons" : "")
      << (ownFilesWildcards ? "" : ", no wildcards for the log and backup") << "\n";
  out << "  files v1:";
  for (const ProductFile &file : files[0])
    out << " " << file.path << (file.backupExisting ? "(backup)" : "") << (file.extras ? "(extras)" : "")
        << (file.onlyWith ? "(if extras)" : "");
  // The marks for backup, extras and condition are left out here, since version 2 takes them over
  // with the files copied from version 1.
  out << "\n  files v2:";
  for (const ProductFile &file : files[1])
    out << " " << file.path;
  out << "\n  actions:";
  if (extras)
    out << " component EXTRAS (default " << extrasDefault << ")";
  if (registry)
    out << " registry(" << (hkcu ? "HKCU" : "HKLM") << (registryOverExisting ? ", over existing" : "") << ")";
  if (environment)
    out << " environment(Append" << (appendExists ? " to existing" : "") << ", Replace)";
  if (ini)
    out << " ini(encoding " << iniStyle.encoding << (iniStyle.spaced ? ", spaced" : "") << (iniStyle.lf ? ", LF" : "")
        << (iniStyle.comments ? ", comments" : "") << ")";
  if (shortcut)
    out << " shortcut(" << (shortcutInStartMenu ? "start menu" : "own folder") << ")";
  if (modify)
    out << " text-modification";
  out << "\n";
  return out.str();
}

std::string Step::describe() const {
  std::ostringstream out;
  const char *how = mode == RunMode::kAuto      ? "unattended"
                    : mode == RunMode::kConsole ? "console"
                                                : "graphical, by keys";
  switch (kind) {
  case StepKind::kInstall:
    out << "install version " << version << " (" << how << ", extras " << (extras ? "yes" : "no") << ")";
    break;
  case StepKind::kCancelAtFile:
    out << "install version " << version << " in the console, Ctrl-C after file " << number;
    break;
  case StepKind::kKilled:
    out << "install version " << version << " (" << how << ") killed at " << point;
    break;
  case StepKind::kFirstPageClose:
    out << "start the installer of version " << version << " and leave it at its first question";
    break;
  case StepKind::kUninstall:
    out << "uninstall with the entry's command" << (appsList ? " as the Apps list runs it" : " -auto");
    break;
  case StepKind::kUninstallKilled:
    out << "uninstall with the entry's command -auto, killed at " << point;
    break;
  case StepKind::kUninstallAgain:
    out << "run the last uninstall command again";
    break;
  case StepKind::kUserAdds:
    out << "the user adds file " << number << " in the product folder";
    break;
  case StepKind::kUserEdits:
    out << "the user edits product file " << number;
    break;
  case StepKind::kUserDeletes:
    out << "the user deletes product file " << number;
    break;
  case StepKind::kUserHolds:
    out << "the user holds product file " << number << " open during the next step";
    break;
  }
  return out.str();
}

std::string Journey::describe() const {
  std::string out;
  for (size_t i = 0; i < steps.size(); ++i)
    out += "  " + std::to_string(i + 1) + ". " + steps[i].describe() + "\n";
  return out;
}

namespace {

// Values for Step::point. The pick does not look at the product's options, so "shortcut-recorded"
// can be drawn for a product without a shortcut. The order and length of these lists are part of
// what a seed means.
const std::vector<std::string> kInstallKills = {
    "startup",         "file-recorded",     "file-recorded:1",     "backup-entry-begun",
    "working-written", "env-recorded",      "env-changed",         "ini-recorded",
    "ini-changed",     "registry-recorded", "registry-recorded:2", "shortcut-recorded",
    "modify-recorded", "backup-placed",     "log-placed"};
// A run over an installed product first undoes it: the points of that undo too.
const std::vector<std::string> kReinstallKills = {"replay-folders", "restore-entry", "replay-records",
                                                  "replay-wildcards", "replay-directories"};
const std::vector<std::string> kUninstallKills = {"marker-written", "replay-folders",      "restore-entry",
                                                  "replay-records", "replay-wildcards",    "entry-wildcard-deleted",
                                                  "entry-removed",  "entry-files-deleted", "replay-directories"};

} // namespace

// installed and extras follow the expected state of the machine, and the lambdas read them at the
// moment they are called. Each round of the middle loop starts and ends with the product installed
// in the version that installed names, so the rounds can follow one another in any order.
Journey makeJourney(const Product &product, uint64_t seed) {
  Random random(seed * 2 + 2);
  Journey journey;
  RunMode usual = product.source == FolderSource::kTyped ? RunMode::kConsole : RunMode::kAuto;
  int installed = 0; // the version on the machine
  bool extras = product.extrasDefault;
  auto install = [&](int version) {
    Step step;
    step.version = version;
    // The extra draw is made for the default folder alone. A typed folder needs the console, while
    // a folder from the command line or the answer file is normally installed unattended.
    step.mode = product.source == FolderSource::kDefault && random.chance(30) ? RunMode::kConsole : usual;
    step.extras = extras;
    return step;
  };
  auto add = [&](const Step &step) { journey.steps.push_back(step); };
  auto userStep = [&](StepKind kind) {
    Step step;
    step.kind = kind;
    // A raw draw from 0 to 999, made without regard to the number of files, so it is no index into
    // files as it stands.
    step.number = random.below(1000);
    add(step);
  };
  auto killedInstall = [&](int version) {
    // Adds two steps, the killed run and a full run of the same version, which is why callers may
    // count that version as installed afterwards. Before the first install installed is still 0,
    // so the points of the undo are left out. install is called for both runs, so their modes may
    // differ.
    Step step = install(version);
    step.kind = StepKind::kKilled;
    std::vector<std::string> points = kInstallKills;
    if (installed)
      points.insert(points.end(), kReinstallKills.begin(), kReinstallKills.end());
    step.point = random.pick(points);
    add(step);
    add(install(version)); // the user runs the installer again
  };
  auto cancelledInstall = [&](int version) {
    Step step = install(version);
    step.kind = StepKind::kCancelAtFile;
    // Replaces the mode that install chose, after its draw has been made. The number below is an
    // index into that version's files, which are never empty because readme.txt is in both
    // versions.
    step.mode = RunMode::kConsole;
    step.number = random.below(static_cast<int>(product.files[version - 1].size()));
    add(step);
  };

  if (random.chance(15)) {
    Step close = install(1);
    close.kind = StepKind::kFirstPageClose;
    add(close);
  }
  if (random.chance(15))
    cancelledInstall(1);
  if (random.chance(15)) {
    killedInstall(1);
  } else {
    add(install(1));
  }
  installed = 1;
  int middle = 1 + random.below(4);
  for (int i = 0; i < middle; ++i) {
    switch (random.below(12)) {
    case 0: // reinstall, maybe with other answers (a repair)
      if (product.extras && random.chance(50))
        extras = !extras;
      add(install(installed));
      break;
    case 1: // upgrade or downgrade
      // Subtracting from 3 swaps the versions: 1 becomes 2 and 2 becomes 1.
      installed = 3 - installed;
      add(install(installed));
      break;
    case 2:
      userStep(StepKind::kUserAdds);
      // The assignment inside the argument both passes the other version to the install and
      // records it as the installed one.
      add(install(random.chance(70) ? installed : (installed = 3 - installed)));
      break;
    case 3:
      userStep(StepKind::kUserEdits);
      if (random.chance(50))
        add(install(installed));
      break;
    case 4:
      userStep(StepKind::kUserDeletes);
      add(install(installed));
      break;
    case 5:
      // The hold lasts for the next step, so the install has to follow it directly.
      userStep(StepKind::kUserHolds);
      add(install(random.chance(50) ? installed : (installed = 3 - installed)));
      break;
    case 6:
      // installed is not changed: the journey goes on as if the cancelled run had left the old
      // version in place.
      cancelledInstall(random.chance(50) ? installed : 3 - installed);
      break;
    case 7: {
      int version = random.chance(50) ? installed : 3 - installed;
      killedInstall(version);
      installed = version;
      break;
    }
    case 8: {
      Step step;
      step.kind = StepKind::kUninstall;
      step.appsList = random.chance(30);
      add(step);
      if (random.chance(40)) {
        Step again;
        again.kind = StepKind::kUninstallAgain;
        add(again);
      }
      // Brings the product back in the version it had, as the next round expects an installed
      // product.
      add(install(installed));
      break;
    }
    case 9: {
      Step step;
      step.kind = StepKind::kUninstallKilled;
      step.point = random.pick(kUninstallKills);
      add(step);
      Step next;
      next.kind = StepKind::kUninstall; // the entry's command again, or the installer when the entry is gone
      add(next);
      add(install(installed));
      break;
    }
    case 10: {
      Step close = install(installed);
      close.kind = StepKind::kFirstPageClose;
      add(close);
      break;
    }
    default:
      // Reached for the draw 11. No install follows within this round, so the changes are still
      // there when a later step runs.
      userStep(StepKind::kUserAdds);
      if (random.chance(50))
        userStep(StepKind::kUserEdits);
      break;
    }
  }
  // A graphical product is installed once more on the display, by keys: a reinstallation or
  // an upgrade, maybe with the other answer (drawn apart, after every other draw).
  if (product.graphical) {
    // The step is filled in by hand, because install may draw from random and would shift the
    // draws for the last steps. The first number of this sequence is passed over, since
    // makeProduct has spent it on graphical for the same seed.
    Random later(~seed);
    later.next();
    Step step;
    step.mode = RunMode::kGraphical;
    step.version = later.chance(50) ? installed : 3 - installed;
    step.extras = product.extras && later.chance(50) ? !extras : extras;
    installed = step.version;
    extras = step.extras;
    add(step);
  }
  // A file held here stays open during the last uninstall, which is the step that follows.
  if (random.chance(20))
    userStep(StepKind::kUserHolds);
  Step last;
  last.kind = StepKind::kUninstall;
  last.appsList = random.chance(30);
  add(last);
  if (random.chance(30)) {
    Step again;
    again.kind = StepKind::kUninstallAgain;
    add(again);
  }
  return journey;
}

} // namespace journeys
