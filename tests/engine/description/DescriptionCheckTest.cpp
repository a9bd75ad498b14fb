/*
 * Checks the findings that checkDescription reports for an installer description: errors and
 * warnings, each with a line, a column and a text. The tests start from one small correct product,
 * change it by text replacement and pass the result to the checker together with a list of packed
 * files. A table covers single faults and their places, while the other tests hold the opposite
 * side, descriptions that must pass without a finding. The positions depend on the exact layout of
 * that product, so moving a line or an indent in it shifts the expected numbers.
 */
#include "engine/description/DescriptionCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A product of two files, one line per element so that each finding's line is known.
const char kProduct[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                          // 1
                        "<QuirnGroupInstallation>\n"                                            // 2
                        "  <Desc><ProductDesc><Fullname>Tool</Fullname></ProductDesc></Desc>\n" // 3
                        "  <FileSet Name=\"Program\" Condition=\"[WANTED] == 1\">\n"            // 4
                        "    <FN Dest=\"[INSTALLDIR]\" Alias=\"tool.exe\">tool.exe</FN>\n"      // 5
                        "    <FN Dest=\"[INSTALLDIR]\\doc\">readme.txt</FN>\n"                  // 6
                        "  </FileSet>\n"                                                        // 7
                        "  <DefValues><Value Name=\"INSTALLDIR\" DataType=\"text\">C:\\Tool</Value>"
                        "<Value Name=\"WANTED\" DataType=\"value\">1</Value></DefValues>\n" // 8
                        "</QuirnGroupInstallation>\n";                                      // 9

// The files that the product's two <FN> elements name. The second member is empty for a file with
// its own content, and otherwise names the packed file whose content it shares.
const std::vector<PackedFile> kPacked = {{"tool.exe", ""}, {"readme.txt", ""}};

// Every `from` of the text replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  // Without this check a row whose text no longer occurs in the product would quietly test the
  // unchanged description. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  EXPECT_NE(text.find(from), std::string::npos) << from;
  // The search goes on behind the inserted text. Starting over would never end for replacements
  // that contain what they replace, such as FileSet by FileSett.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The length is passed explicitly, so a text with zero bytes inside, such as the UTF-16 one, is
// checked in full.
std::vector<DescriptionFinding> check(const std::string &text, const std::vector<PackedFile> &packed = kPacked) {
  return checkDescription(text.data(), text.size(), &packed);
}

// One fault: what to change in the product and the finding that must come of it.
struct FaultRow {
  const char *name;
  // Every occurrence is replaced, so changing FileSet alters the start tag and the end tag
  // together and the XML stays well-formed.
  const char *from;
  const char *to;
  // True for an error, false for a warning.
  bool error;
  // Lines and columns count from 1: an <FN> behind four blanks is at column 5.
  int line;
  int column;
  // A part of the finding's text is enough, so a row may leave out the rest of the message.
  const char *says;
};

const FaultRow kFaults[] = {
    {"misspelt element", "FileSet", "FileSett", false, 4, 3, "unknown element <FileSett>"},
    {"misspelt attribute", "<FN Dest=\"[INSTALLDIR]\\doc\"", "<FN Dset=\"[INSTALLDIR]\\doc\"", false, 6, 5,
     "unknown attribute Dset= on <FN>"},
    {"FN without its folder", "<FN Dest=\"[INSTALLDIR]\\doc\"", "<FN", true, 6, 5, "has no Dest="},
    {"end tag that does not match", "</FileSet>", "</FileSett>", true, 7, 3,
     "does not match the open element <FileSet>"},
    {"attribute never closed", "Alias=\"tool.exe\">", "Alias=\"tool.exe>", true, 5, 53, "the XML is not well-formed"},
    {"undefined entity", ">readme.txt<", ">read&me;.txt<", true, 6, 37, "Undefined entity &me;"},
    {"file not packed", "Alias=\"tool.exe\"", "Alias=\"tools.exe\"", true, 5, 5,
     "names the file \"tools.exe\", which is not packed"},
    {"condition that does not parse", "[WANTED] == 1", "[WANTED] ==", true, 4, 3, "does not parse"},
    {"reference never closed", "[WANTED] == 1", "[WANTED == 1", true, 4, 3, "is never closed"},
    {"empty product name", "<Fullname>Tool</Fullname>", "<Fullname></Fullname>", true, 3, 22,
     "the product name (<Fullname>) is empty"},
    {"pages without a Finish page", "</QuirnGroupInstallation>",
     "<Dialogs><Options/><CopyProgress/><RegisterApplication Special=\"AutoNext\"/></Dialogs></QuirnGroupInstallation>",
     true, 9, 1, "<Dialogs> has no Finish page"},
    {"uninstallation pages without a Finish page", "</QuirnGroupInstallation>",
     "<Dialogs><Finish Special=\"Finish\"/></Dialogs><UninstallDialogs><CopyProgress/></UninstallDialogs>"
     "</QuirnGroupInstallation>",
     true, 9, 46, "<UninstallDialogs> has no Finish page"},
    {"registry data with a reference but no Expand", "</QuirnGroupInstallation>",
     "<AdditionalInstall><Registry><AddValue Place=\"HKEY_LOCAL_MACHINE\" Path=\"Software\\Tool\" Value=\"Home\">"
     "[INSTALLDIR]</AddValue></Registry></AdditionalInstall></QuirnGroupInstallation>",
     false, 9, 30,
     "the reference \"[INSTALLDIR]\" in the text of <AddValue> is written as it stands: without Expand=\"1\""},
    {"registry key with a reference but no Expand", "</QuirnGroupInstallation>",
     "<AdditionalInstall><Registry><AddKey Place=\"HKEY_CURRENT_USER\" Path=\"Software\\[VENDOR]\\Tool\"/>"
     "</Registry></AdditionalInstall></QuirnGroupInstallation>",
     false, 9, 30, "the reference \"[VENDOR]\" in Path= of <AddKey> is written as it stands"},
    {"choices written in Description", "</QuirnGroupInstallation>",
     "<Dialogs><Options><Field Type=\"RadioButtons\" Description=\"light;dark\">THEME</Field></Options>"
     "<Finish Special=\"Finish\"/></Dialogs></QuirnGroupInstallation>",
     true, 9, 19, "the RadioButtons field of THEME offers no choice: Content= lists the choices"},
    {"choices that are all empty", "</QuirnGroupInstallation>",
     "<Dialogs><Options><Field Type=\"radiobuttons\" Content=\" ; \">THEME</Field></Options>"
     "<Finish Special=\"Finish\"/></Dialogs></QuirnGroupInstallation>",
     true, 9, 19, "the RadioButtons field of THEME offers no choice"},
    {"misspelt variable in a file's folder", "<FN Dest=\"[INSTALLDIR]\\doc\"", "<FN Dest=\"[INSTALDIR]\\doc\"", false,
     6, 5, "the reference \"[INSTALDIR]\" in Dest= of <FN> names a variable that nothing defines"},
    {"misspelt variable said with the name meant", "<FN Dest=\"[INSTALLDIR]\\doc\"", "<FN Dest=\"[instaldir]\\doc\"",
     false, 6, 5,
     "\"[instaldir]\" in Dest= of <FN> names a variable that nothing defines: it stays as written unless the "
     "command line or an answer file sets it (did you mean [INSTALLDIR]?)"},
    {"misspelt variable in a condition", "[WANTED] == 1", "[WANTD] == 1", false, 4, 3,
     "\"[WANTD]\" in Condition= of <FileSet> names a variable that nothing defines"},
    {"variable that only the command line could give", "[WANTED] == 1", "[EDITION:0:3] == 1", false, 4, 3,
     "\"[EDITION]\" in Condition= of <FileSet> names a variable that nothing defines: it stays as written unless "
     "the command line or an answer file sets it; <DefValues> declares one that is given so"},
    {"misspelt variable referred to more than once", "[INSTALLDIR]", "[INSTALDIR]", false, 5, 5,
     "\"[INSTALDIR]\" in Dest= of <FN> names a variable that nothing defines (1 more reference to it)"},
    {"variable of a second DefValues, which the installer does not read", "</QuirnGroupInstallation>",
     "<DefValues><Value Name=\"EDITION\" DataType=\"text\">pro</Value></DefValues><Dialogs><Finish "
     "Special=\"Finish\"><Text>[EDITION]</Text></Finish></Dialogs></QuirnGroupInstallation>",
     false, 9, 107, "\"[EDITION]\" in the text of <Text> names a variable that nothing defines"},
    {"misspelt variable in a shortcut's target", "</QuirnGroupInstallation>",
     "<Installation><Shortcuts><Add Type=\"File\" Dest=\"[SHELL/DESKTOP]\" Target=\"[INSTALDIR]\\tool.exe\">"
     "Tool.lnk</Add></Shortcuts></Installation></QuirnGroupInstallation>",
     false, 9, 26, "\"[INSTALDIR]\" in Target= of <Add> names a variable that nothing defines"},
    {"misspelt variable in expanded registry data", "</QuirnGroupInstallation>",
     "<AdditionalInstall><Registry><AddValue Place=\"HKEY_LOCAL_MACHINE\" Path=\"Software\\Tool\" Value=\"Home\" "
     "Expand=\"1\">[INSTDIR]</AddValue></Registry></AdditionalInstall></QuirnGroupInstallation>",
     false, 9, 30, "\"[INSTDIR]\" in the text of <AddValue> names a variable that nothing defines"},
    {"misspelt variable in a program's command", "</QuirnGroupInstallation>",
     "<AdditionalInstall><RunProgram Wait=\"1\">[INSTALDIR]\\tool.exe</RunProgram></AdditionalInstall>"
     "</QuirnGroupInstallation>",
     false, 9, 20, "\"[INSTALDIR]\" in the text of <RunProgram> names a variable that nothing defines"},
};

// Empty because each row carries all that its test needs.
class DescriptionFaults : public testing::TestWithParam<FaultRow> {};

} // namespace

// Every finding is printed as a failure of its own, which says more than a wrong count would.
TEST(DescriptionCheck, AProductOfKnownNamesPassesWithoutFindings) {
  std::vector<DescriptionFinding> findings = check(kProduct);
  for (const DescriptionFinding &f : findings)
    ADD_FAILURE() << f.line << ": " << f.text;
}

// A Finish page among the pages or among a page's sub-pages, its flag in any case and among others.
TEST(DescriptionCheck, PagesThatReachAFinishPagePassWithoutFindings) {
  // The second case puts the flag on a sub-page, in lower case and behind another flag, and gives
  // the uninstallation pages a Finish page of their own.
  for (const char *pages : {"<Dialogs><Welcome/><Finish Special=\"Finish\"/></Dialogs>",
                            "<Dialogs><Steps Special=\"HasSubDialogs\"><A/><B Special=\"AutoNext;finish\"/></Steps>"
                            "</Dialogs><UninstallDialogs><Done Special=\"Finish\"/></UninstallDialogs>"}) {
    SCOPED_TRACE(pages);
    // Findings on other subjects are let through, so this test fails only over the Finish page.
    for (const DescriptionFinding &f :
         check(replaced(kProduct, "</QuirnGroupInstallation>", std::string(pages) + "</QuirnGroupInstallation>")))
      if (f.text.find("Finish page") != std::string::npos)
        ADD_FAILURE() << f.line << ": " << f.text;
  }
}

// Registry actions with Expand, or whose texts hold no reference, are written as meant.
TEST(DescriptionCheck, RegistryActionsWithExpandOrWithoutReferencesPassWithoutFindings) {
  // Three ways to pass: Expand="1" with references, no reference at all, and an explicit
  // Expand="0". The last shows that stating the attribute is what counts, as [Old] is then plainly
  // meant to be literal and needs no definition either.
  const std::string actions =
      "<AdditionalInstall><Registry>"
      "<AddValue Place=\"HKEY_LOCAL_MACHINE\" Path=\"Software\\[VENDOR]\" Value=\"Home\" Expand=\"1\">"
      "[INSTALLDIR]</AddValue>"
      "<AddValue Place=\"HKEY_LOCAL_MACHINE\" Path=\"Software\\Tool\" Value=\"Size\" Type=\"REG_DWORD\">3</AddValue>"
      "<RemoveValue Place=\"HKEY_LOCAL_MACHINE\" Path=\"Software\\Tool\" Value=\"[Old]\" Expand=\"0\"/>"
      "</Registry></AdditionalInstall></QuirnGroupInstallation>";
  // VENDOR has to be declared, or its expanded reference would be reported as a variable that
  // nothing defines.
  std::string text =
      replaced(kProduct, "</DefValues>", "<Value Name=\"VENDOR\" DataType=\"text\">Quirn</Value></DefValues>");
  for (const DescriptionFinding &f : check(replaced(text, "</QuirnGroupInstallation>", actions)))
    ADD_FAILURE() << f.line << ": " << f.text;
}

// Description may be present as long as Content lists the choices; the fault table has the case
// where Description stands alone.
TEST(DescriptionCheck, RadioButtonsWithChoicesInContentPassWithoutFindings) {
  const std::string pages = "<Dialogs><Options><Field Type=\"RadioButtons\" Content=\"light;dark\" "
                            "Description=\"Bright;Dim\">THEME</Field></Options><Finish Special=\"Finish\"/></Dialogs>"
                            "</QuirnGroupInstallation>";
  for (const DescriptionFinding &f : check(replaced(kProduct, "</QuirnGroupInstallation>", pages)))
    ADD_FAILURE() << f.line << ": " << f.text;
}

// A reference to what a field, a trigger, a button, a control variable, a program's result or the
// installer defines, or to no variable of the installer, is no finding; nor is a text the
// installer does not substitute.
TEST(DescriptionCheck, ReferencesToDefinedVariablesPassWithoutFindings) {
  // The text uses [CODE] before the <RunProgram> that defines it, so definitions must be gathered
  // from the whole document before references are judged. The field's name has blanks around it
  // and is referred to in lower case, so names are trimmed and compared without case. [AS_IS] is
  // literal because of Expand="0".
  const std::string more =
      "<InstallerControlVariables><InstallError>FAILED</InstallError></InstallerControlVariables>"
      "<Dialogs><Options><Field Type=\"Edit\" ValidationVariable=\"NAME_OK\"> USERNAME </Field>"
      "<Trigger Type=\"VarChange\" Variable=\"Greeting\" Value=\"Hello [username]\"/>"
      "<Button Action=\"[CHOSEN]='1';Next\" Enable=\"[NAME_OK]\">Next</Button></Options>"
      "<Finish Special=\"Finish\"><Text>[Greeting] [CHOSEN] [FAILED] [CODE] [GUI_INSTALL] [temp_dir] [INSTALLER_STATE] "
      "[$PATH] [?UNSET] [XML/Desc/ProductDesc/Fullname] [SHELL/APPDATA] [child/INSTALLDIR] [INSTALLDIR:0:2] [1] "
      "[2nd]</Text></Finish></Dialogs>"
      "<AdditionalInstall><RunProgram ResultVariable=\"CODE\">[INSTALLER_DIR]\\helper.exe</RunProgram>"
      "<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Tool\" Value=\"Raw\" Expand=\"0\">[AS_IS]"
      "</AddValue></Registry></AdditionalInstall></QuirnGroupInstallation>";
  // The data type decides whether a value's brackets count: those in a "text" value are left
  // alone, while an "expandvar" value is substituted and its reference has to be defined.
  std::string text = replaced(kProduct, "</DefValues>",
                              "<Value Name=\"PATTERN\" DataType=\"text\">[NOT_A_REFERENCE]</Value>"
                              "<Value Name=\"FOLDER\" DataType=\"expandvar\">[INSTALLDIR]\\sub</Value></DefValues>");
  // The folder of the second file now depends on FOLDER, so a variable declared in <DefValues> is
  // also followed in a Dest attribute.
  text = replaced(replaced(text, "</QuirnGroupInstallation>", more), "<FN Dest=\"[INSTALLDIR]\\doc\">",
                  "<FN Dest=\"[FOLDER]\">");
  for (const DescriptionFinding &f : check(text))
    ADD_FAILURE() << f.line << ": " << f.text;
}

// Each fault is found at its element's line and column, as an error or a warning.
TEST_P(DescriptionFaults, IsFoundAtItsPlace) {
  const FaultRow &row = GetParam();
  // Each row changes a fresh copy of the correct product, so faults do not add up.
  std::vector<DescriptionFinding> findings = check(replaced(kProduct, row.from, row.to));
  bool seen = false;
  // A fault may bring further findings; those that do not contain the expected text are ignored,
  // and each one that does must have the right kind and place.
  for (const DescriptionFinding &f : findings)
    if (f.text.find(row.says) != std::string::npos) {
      seen = true;
      EXPECT_EQ(f.error, row.error) << f.text;
      EXPECT_EQ(f.line, row.line) << f.text;
      EXPECT_EQ(f.column, row.column) << f.text;
    }
  // Needed because the loop above would pass silently if no finding matched.
  EXPECT_TRUE(seen) << "no finding says \"" << row.says << "\"";
}

// The function turns the row's description into the test's name, so "empty product name" runs as
// empty_product_name. Two rows must not come out the same, as GoogleTest requires unique names.
INSTANTIATE_TEST_SUITE_P(Rows, DescriptionFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultRow> &info) {
                           std::string name;
                           // Blanks and punctuation are not allowed in such names and become
                           // underscores. The cast is needed because isalnum is undefined for
                           // negative char values.
                           for (const char *c = info.param.name; *c; ++c)
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A packed file that no <FN> names is said; one that a duplicate in use shares is not.
TEST(DescriptionCheck, APackedFileNothingNamesIsAWarning) {
  // Two files are added that no <FN> names, "spare.dll" and "shared". The second entry for
  // tool.exe takes its content from "shared", which puts that one in use.
  std::vector<PackedFile> packed = kPacked;
  packed.push_back({"spare.dll", ""});
  packed.push_back({"shared", ""});
  packed.push_back({"tool.exe", "shared"});
  std::vector<DescriptionFinding> findings = check(kProduct, packed);
  // Exactly one finding is allowed, so a warning about "shared" would fail here. ASSERT also
  // protects the access to the first item below.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_FALSE(findings[0].error);
  EXPECT_NE(findings[0].text.find("\"spare.dll\" is named by no <FN>"), std::string::npos) << findings[0].text;
}

// An <FN> whose file may be missing only warns; the names of the author's pages are no unknown
// elements.
TEST(DescriptionCheck, OptionalFilesAndPageNamesAreNoErrors) {
  // OkIfMissing lowers a missing file from an error, as in the fault table, to a warning.
  std::string text =
      replaced(kProduct, "<FN Dest=\"[INSTALLDIR]\\doc\">", "<FN Dest=\"[INSTALLDIR]\\doc\" OkIfMissing=\"1\">");
  // The page carries the Finish flag, without which the missing Finish page would be reported as
  // an error.
  text =
      replaced(text, "</QuirnGroupInstallation>",
               "<Dialogs><MyOwnPage Special=\"Finish\"><Text>Hi</Text></MyOwnPage></Dialogs></QuirnGroupInstallation>");
  // readme.txt is left out of the packed files, which gives the one warning expected.
  std::vector<DescriptionFinding> findings = check(text, {{"tool.exe", ""}});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_FALSE(findings[0].error);
  EXPECT_NE(findings[0].text.find("OkIfMissing"), std::string::npos) << findings[0].text;
}

// A UTF-16 description is found at the same lines as its UTF-8 form.
TEST(DescriptionCheck, LinesOfAUtf16DescriptionAreItsOwn) {
  // The declaration has to name the encoding that the bytes really use, so it is changed along
  // with the element.
  std::string utf8 = replaced(replaced(kProduct, "UTF-8", "UTF-16"), "FileSet", "FileSett");
  // The byte order mark of little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  // The product is plain ASCII, so each character becomes its own byte followed by a zero byte. A
  // character beyond ASCII in the product would need a real conversion here.
  for (char c : utf8) {
    utf16 += c;
    utf16 += '\0';
  }
  std::vector<DescriptionFinding> findings = check(utf16);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].line, 4);
  EXPECT_NE(findings[0].text.find("<FileSett>"), std::string::npos);
}
