/*
 * Checks the disk-space row of a product page against the evaluator's own numbers, and the two
 * functions that shorten a text to a pixel width. The first test loads a page on which a directory
 * field feeds INSTALLDIR; after each change it reads the variable, the row's labels and a new
 * evaluation, which all have to name the same folder. Free space moves while the test runs, so
 * showsEntry() allows a small difference there but none in the required space. The second test
 * measures its limits with the same device context that it passes to the shortening functions.
 */
#include "gui/fields/DiskSpaceField.h"

#include "foundation/SizeAndHexTexts.h"
#include "gui/fields/DirectoryField.h"
#include "tests/gui/fields/FieldTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

class DiskSpaceFieldTest : public fieldtest::FieldTest {
protected:
  void TearDown() override {
    fieldtest::FieldTest::TearDown();
    DirectoryField::chooser = savedChooser;
  }
  // Read when the fixture is constructed, which the test framework does anew for each test, so it
  // holds the chooser from before the test body replaced it.
  DirectoryField::Chooser savedChooser = DirectoryField::chooser;
};

// The folder chooser's answer, without its dialog.
bool chooseOtherFolder(wxWindow *, const wxString &, wxString *chosen) {
  *chosen = "C:\\Chosen\\Folder";
  return true;
}

// The evaluator's own line for the tracked folder now.
DiskSpaceRequirement evaluated(Installer &installer) {
  DynArray<SharedString> names;
  // The evaluator is given the variable's name and looks up the folder itself, so the result
  // follows INSTALLDIR as it is at the time of the call.
  names.append(SharedString("INSTALLDIR"));
  DynArray<DiskSpaceRequirement> result;
  ErrorRef error;
  installer.getDiskSpaceEvaluator()->evaluateDiskSpace(error, names, result);
  // With no result a default entry is returned, so the array is not read past its end.
  return result.count ? result.items[0] : DiskSpaceRequirement();
}

// Whether the row's text gives the entry's required space and its free space, which other programs
// change between the row's reading and the entry's (so within 1 GB when both are in GB).
testing::AssertionResult showsEntry(const wxString &label, const DiskSpaceRequirement &entry) {
  // The buffer from utf8_str() is a temporary; copying it into a string keeps the text past this
  // statement.
  const std::string shown = label.utf8_str().data();
  const std::string free = InstallerFileUtils::formatSize(entry.free).c_str();
  const std::string tail = std::string(", Required space: ") + InstallerFileUtils::formatSize(entry.required).c_str();
  const std::string head = "Free space: ";
  // Equal texts pass in any unit. The looser comparison below is for two free sizes that are both
  // in GB.
  if (shown == head + free + tail)
    return testing::AssertionSuccess();
  double shownGb = 0, entryGb = 0;
  // "%2s" stores at most two characters and the closing zero, which is just what three bytes hold.
  char unit[3] = "", entryUnit[3] = "";
  // The length test comes first because the subtraction in the next compare would wrap round for a
  // shorter text. Start and end must still match exactly, so "120.5 GB" passes for "120.4 GB" but
  // another required size fails.
  if (shown.size() > head.size() + tail.size() && shown.compare(0, head.size(), head) == 0 &&
      shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0 &&
      sscanf(shown.c_str() + head.size(), "%lf %2s", &shownGb, unit) == 2 &&
      sscanf(free.c_str(), "%lf %2s", &entryGb, entryUnit) == 2 && strcmp(unit, "GB") == 0 &&
      strcmp(entryUnit, "GB") == 0 && fabs(shownGb - entryGb) <= 1.0)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << shown << "\" for \"" << head + free + tail << "\"";
}

} // namespace

// The page's disk-space row shows the folder of the directory field above it with its free and
// required space, and follows a folder typed or chosen there.
TEST_F(DiskSpaceFieldTest, ShowsTheSpaceOfTheChosenFolderAndFollowsIt) {
  // The fields come from the product's page here and not from make(), so the page owns them and
  // gives out their ids.
  ASSERT_NO_FATAL_FAILURE(open(1.0, fieldtest::fieldsPayload(), true));
  ASSERT_EQ(frame()->mainFields.count, 3);
  auto *folder = dynamic_cast<DirectoryField *>(frame()->mainFields.items[0]);
  auto *space = dynamic_cast<DiskSpaceField *>(frame()->mainFields.items[1]);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(space, nullptr);
  ASSERT_EQ(space->rows.count, 1);
  // Good for the checks before the folder changes; after that the row is fetched again from the
  // list, which holds even if the list is rebuilt.
  const DiskSpaceRow &row = space->rows.items[0];
  EXPECT_EQ(row.label->GetSize().x, 196) << "(2 x 500) / 5 - 4";
  EXPECT_EQ(row.value->GetPosition().x, row.label->GetPosition().x + 196 + 8);
  // (3 x 500) / 5 - 4. Label 196, gap 8 and value 296 fill the width of 500.
  EXPECT_EQ(row.value->GetSize().x, 296);
  EXPECT_EQ(row.label->GetPosition().y, folder->textCtrl->GetPosition().y + folder->height);
  EXPECT_EQ(row.label->GetLabel(), "C:\\Quirn Fields");
  DiskSpaceRequirement entry = evaluated(installer);
  // The folder's own numbers: the product's one file, and the free space of the drive (which
  // other programs change meanwhile, so within 1 GB).
  const std::string notes = testsupport::windowsPath(std::string(QUIRN_FIXTURES_DIR) + "/gui/notes.txt");
  // The required space is the exact byte count of the file, not rounded up to disk clusters.
  EXPECT_EQ(entry.required, static_cast<int64_t>(testsupport::readWholeFile(notes).size()));
  ULARGE_INTEGER driveFree{};
  // The last argument receives the free bytes of the whole drive; the first number, passed as
  // null, would be what a quota leaves to this user.
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", nullptr, nullptr, &driveFree));
  EXPECT_NEAR(static_cast<double>(entry.free), static_cast<double>(driveFree.QuadPart), 1e9);
  EXPECT_TRUE(showsEntry(row.value->GetLabel(), entry));
  EXPECT_TRUE(row.label->IsShown());

  // The path is cleaned on its way into the variable, and the row shows the cleaned form without
  // the page being built again.
  folder->textCtrl->SetValue("C:/Other//Place");
  processEvents();
  EXPECT_EQ(variable("INSTALLDIR"), "C:\\Other\\Place");
  EXPECT_EQ(space->rows.items[0].label->GetLabel(), "C:\\Other\\Place");
  entry = evaluated(installer);
  EXPECT_EQ(std::string(entry.directory.c_str()), "C:\\Other\\Place");
  EXPECT_TRUE(showsEntry(space->rows.items[0].value->GetLabel(), entry));

  // Set just before the click that needs it; TearDown puts the saved chooser back.
  DirectoryField::chooser = chooseOtherFolder;
  command(wxEVT_BUTTON, folder->browseButton->GetId());
  EXPECT_EQ(variable("INSTALLDIR"), "C:\\Chosen\\Folder");
  EXPECT_EQ(space->rows.items[0].label->GetLabel(), "C:\\Chosen\\Folder");
  entry = evaluated(installer);
  EXPECT_EQ(std::string(entry.directory.c_str()), "C:\\Chosen\\Folder");
  EXPECT_TRUE(showsEntry(space->rows.items[0].value->GetLabel(), entry));

  // The emptied row stays in the list and is merely hidden, and it counts as valid, so a missing
  // folder is not refused by this field.
  folder->textCtrl->SetValue("");
  processEvents();
  EXPECT_FALSE(space->rows.items[0].label->IsShown()) << "no folder, no row";
  EXPECT_TRUE(space->validate());
}

// Paths and texts fitted to a pixel width with "...".
TEST_F(DiskSpaceFieldTest, PathsAndTextsAreShortenedToTheWidth) {
  ASSERT_NO_FATAL_FAILURE(open());
  wxClientDC dc(frame()->panel);
  // Widths depend on the font, so the context gets the page's. The expected texts and the
  // functions under test are then measured alike.
  dc.SetFont(frame()->panel->GetFont());
  auto width = [&dc](const char *text) { return dc.GetTextExtent(wxString::FromUTF8(text)).GetWidth(); };
  const char *path = "C:\\Program Files\\Vendor\\Product\\Version\\bin";
  struct Row {
    const char *name;
    const char *text;
    // Mostly taken from the measured width of the expected text, so the rows hold for whatever
    // font is in use. The + 1 is needed because a result must be narrower than the limit, not
    // equal to it.
    int maxWidth;
    const char *expected;
    bool asPath;
  } rows[] = {
      {"two parts each side", path, width("C:\\Program Files\\...\\Version\\bin") + 1,
       "C:\\Program Files\\...\\Version\\bin", true},
      {"first part longer", path, width("C:\\Program Files\\...\\bin") + 1, "C:\\Program Files\\...\\bin", true},
      {"one part each side", path, width("C:\\...\\bin") + 1, "C:\\...\\bin", true},
      {"exact width is too wide", path, width("C:\\...\\bin"), "C:\\Program F...", true},
      {"three parts are cut at the end", "C:\\Program Files\\Vendor", width("C:\\Program Fi...") + 1,
       "C:\\Program Fi...", true},
      {"short text", "abcd", 1000, nullptr, false},
      {"nothing fits", "abcdefgh", 1, nullptr, false},
      {"UTF-8 is cut whole", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", width("\xc3\xa9\xc3\xa9...") + 1,
       "\xc3\xa9\xc3\xa9...", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SharedString result =
        row.asPath ? shortenPathToWidth(row.text, row.maxWidth, dc) : shortenTextToWidth(row.text, row.maxWidth, dc);
    // Null covers two cases: "abcd" at 1000 fits as it is, and at 1 pixel not even a cut text
    // fits. It has to be handled before a string is made of it.
    if (!row.expected) {
      EXPECT_EQ(result.c_str(), nullptr);
      continue;
    }
    ASSERT_NE(result.c_str(), nullptr);
    // At exactly the width of "C:\...\bin" that form no longer fits, so the path is cut at its
    // end. How many letters remain depends on the font, so the row's expected text is not
    // compared.
    if (std::string(row.name) == "exact width is too wide") {
      // Cut at the end: whatever fits, ending in "...".
      EXPECT_LT(width(result.c_str()), row.maxWidth);
      EXPECT_NE(std::string(result.c_str()).find("..."), std::string::npos);
      continue;
    }
    EXPECT_STREQ(result.c_str(), row.expected);
  }
}
