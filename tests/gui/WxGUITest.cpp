#include "gui/WxGUI.h"

#include "gui/InstallerApp.h"
#include "gui/controls/SplashScreen.h"
#include "tests/gui/WindowTestSupport.h"

#include <wx/display.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/textctrl.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using windowtest::WindowTest;

namespace {

class FrontEnd : public WindowTest {};

// The window tests' product read as the start-up's worker reads it, ready for startUI; splash is
// the index of its SplashScreen element.
void readWindowProduct(windowtest::WindowInstaller &installer, enginetest::RecordingLog &log, WxGUI &gui, int *splash) {
  installer.setLogConsole(&log, 1);
  ErrorRef error;
  installer.init(error, windowtest::windowPayload().c_str(), 0, 0);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  installer.loadPayloadTables(error);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  registerDialogFieldKind(kFieldEditBox, windowtest::makeTestField);
  gui.installer = &installer;
  ASSERT_EQ(installer.initFromDescription(&gui), 0) << log.text;
  *splash = installer.getDescription().FindPath(-1, "QuirnGroupInstallation/Installation/SplashScreen");
  ASSERT_GE(*splash, 0);
}

// The links of a shown document, in the order they stand.
void collectLinks(const wxHtmlCell *cell, std::vector<wxHtmlLinkInfo> &links) {
  for (; cell; cell = cell->GetNext()) {
    if (const wxHtmlCell *child = cell->GetFirstChild())
      collectLinks(child, links);
    else if (wxHtmlLinkInfo *link = cell->GetLink())
      if (links.empty() || links.back().GetHref() != link->GetHref())
        links.push_back(*link);
  }
}

// Closes the first message box of this process that shows up within ten seconds, keeping the
// texts of its caption and controls.
class MessageBoxCloser {
public:
  MessageBoxCloser()
      : worker([this] {
          for (int waited = 0; waited < 10000 && texts.empty(); waited += 50) {
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                  auto *self = reinterpret_cast<MessageBoxCloser *>(data);
                  DWORD owner = 0;
                  GetWindowThreadProcessId(window, &owner);
                  wchar_t kind[16] = L"";
                  GetClassNameW(window, kind, 16);
                  if (owner != GetCurrentProcessId() || !IsWindowVisible(window) || wcscmp(kind, L"#32770") != 0)
                    return TRUE;
                  self->keepText(window);
                  EnumChildWindows(
                      window,
                      [](HWND child, LPARAM box) -> BOOL {
                        reinterpret_cast<MessageBoxCloser *>(box)->keepText(child);
                        return TRUE;
                      },
                      data);
                  PostMessageW(window, WM_COMMAND, IDOK, 0);
                  return FALSE;
                },
                reinterpret_cast<LPARAM>(this));
            Sleep(50);
          }
        }) {}
  ~MessageBoxCloser() {
    if (worker.joinable())
      worker.join();
  }
  // Waits for the box (or the ten seconds); the texts joined by "|".
  std::string shown() {
    if (worker.joinable())
      worker.join();
    return texts;
  }

private:
  void keepText(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    texts += wxString(text).utf8_str().data();
    texts += "|";
  }
  std::string texts;
  std::thread worker;
};

} // namespace

// A page link and the help button are handed to the installer's document start, which decides
// what may open and opens it without the installer's rights; the window never opens them itself
// and never loads a link into the page.
TEST_F(FrontEnd, PageLinksAndHelpGoThroughTheInstallersDocumentStart) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto *page = dynamic_cast<wxHtmlWindow *>(element("Page")->control);
  ASSERT_NE(page, nullptr);
  std::vector<wxHtmlLinkInfo> links;
  collectLinks(page->GetInternalRepresentation(), links);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].GetHref().utf8_str(), std::string("file:///C:/windows/notepad.exe"));
  EXPECT_EQ(links[1].GetHref().utf8_str(), std::string("https://example.invalid/"));

  page->OnLinkClicked(links[1]);
  processEvents();
  EXPECT_EQ(installer.opened, std::vector<std::string>{"https://example.invalid/"});
  EXPECT_TRUE(page->GetOpenedPage().empty()) << "the link is not loaded into the page";

  // The Windows layer's rule refuses a file outside the installation.
  installer.opens = windowtest::WindowInstaller::Opens::Real;
  log.text.clear();
  page->OnLinkClicked(links[0]);
  processEvents();
  EXPECT_EQ(installer.opened.size(), 2u);
  EXPECT_TRUE(log.has("WARNING: Refused to open \"file:///C:/windows/notepad.exe\": not an http, https or mailto "
                      "address, nor a file"))
      << log.text;
  EXPECT_NE(log.text.find("\r\nERROR: The link \"file:///C:/windows/notepad.exe\" was not opened: [Wini::runProgram] "
                          "Refused to open"),
            std::string::npos)
      << log.text;
  EXPECT_TRUE(page->GetOpenedPage().empty());

  installer.opens = windowtest::WindowInstaller::Opens::Succeed;
  gui.showHelp();
  ASSERT_EQ(installer.opened.size(), 3u);
  EXPECT_EQ(installer.opened.back(), "https://example.invalid/help");

  // A help page the installer did not open is said in a box.
  installer.opens = windowtest::WindowInstaller::Opens::Fail;
  {
    MessageBoxCloser closer;
    gui.showHelp();
    std::string shown = closer.shown();
    EXPECT_NE(shown.find("The help WebPage could not be opened."), std::string::npos) << shown;
  }
  EXPECT_EQ(installer.opened.size(), 4u);
}

// A stored code wins; otherwise a failed initialisation, a confirmed cancel and a run with
// errors each end with their own non-zero code, and only a clean run with 0.
TEST_F(FrontEnd, OutcomeCodes) {
  ASSERT_NO_FATAL_FAILURE(open());
  InstallerApp::procedureResult = 0;
  EXPECT_EQ(gui.outcomeCode(0), 0);
  installer.markErrors(1);
  EXPECT_EQ(gui.outcomeCode(0), kExitFailed);
  installer.confirmExit();
  EXPECT_EQ(gui.outcomeCode(0), kExitFailed) << "a cancel whose undo failed is a failure";
  installer.markErrors(0);
  EXPECT_EQ(gui.outcomeCode(0), kExitCancelled);
  gui.initializationFailed = true;
  gui.initializationCode = 7;
  EXPECT_EQ(gui.outcomeCode(0), kGuiExitInitFailed) << "a positive chain code still fails the run";
  gui.initializationCode = -5;
  EXPECT_EQ(gui.outcomeCode(0), -5);
  InstallerApp::procedureResult = -3;
  EXPECT_EQ(gui.outcomeCode(-1), -3) << "the procedure's failure code";
  gui.setExitCode(0);
  EXPECT_EQ(gui.outcomeCode(-1), 0) << "a stored code wins";
  InstallerApp::procedureResult = 0;
}

// From another thread the question goes to the main thread, which answers from the live state;
// without a main thread to ask, the answer comes from the published state and never from the
// toolkit.
TEST_F(FrontEnd, CancelQuestionFromAnotherThread) {
  ASSERT_NO_FATAL_FAILURE(open());
  installer.setVariable("SKIP_CANCEL", "1");
  installer.setState(1);            // published: busy
  installer.setUnpublishedState(0); // live: idle, with the Cancel message skipped
  auto ask = [&] {
    std::atomic<int> answer{-1};
    std::thread handler([&] { answer = gui.confirmCancel(); });
    while (answer == -1)
      processEvents();
    handler.join();
    return answer.load();
  };
  WxGUI::current = &gui;
  EXPECT_EQ(ask(), 1) << "the main thread answered from the live state";
  WxGUI::current = nullptr;
  EXPECT_EQ(ask(), 0) << "the published busy state refuses";
  EXPECT_EQ(gui.confirmCancel(), 1) << "on the main thread the live state answers";
}

// A mark-up document that does not parse is shown as written, with a warning in the log; one
// that parses is translated.
// A stray marker is text of the mark-up: the document is shown as mark-up with the marker kept.
TEST_F(FrontEnd, StrayMarkersStayInTheirMarkup) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto *broken = dynamic_cast<wxTextCtrl *>(element("Broken")->control);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->GetValue().utf8_str(), std::string("a ** b second"));
  bool warned = false;
  for (const std::string &line : log.lines())
    warned = warned || line.find("WARNING: The mark-up text 'broken' of element Broken does not parse") == 0;
  EXPECT_FALSE(warned) << log.text;
  auto *notes = dynamic_cast<wxTextCtrl *>(element("Notes")->control);
  ASSERT_NE(notes, nullptr);
  std::string text = notes->GetValue().utf8_str().data();
  EXPECT_NE(text.find("Notes"), std::string::npos) << text;
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  EXPECT_NE(text.find("- one"), std::string::npos) << text;
}

// The splash picture comes out of the payload, fitted to the description's size, in the middle
// of the screen, and goes once the installer window is up. A screenshot is kept for people.
TEST_F(WindowTest, SplashScreenShowsThePackedPictureUntilTheWindowOpens) {
  installer.setLogConsole(&log, 1);
  ErrorRef error;
  installer.init(error, windowtest::windowPayload().c_str(), 0, 0);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  installer.readSplashScreen(&gui);
  ASSERT_NE(gui.splashScreen, nullptr) << log.text;
  processEvents();
  EXPECT_TRUE(gui.splashScreen->IsShown());
  wxRect screen = wxDisplay(0u).GetGeometry();
  wxRect placed = gui.splashScreen->GetScreenRect();
  EXPECT_EQ(wxSize(80, 50), placed.GetSize()) << "the 160 x 100 picture fitted to the description's size";
  EXPECT_NEAR(screen.x + (screen.width - 80) / 2, placed.x, 1);
  EXPECT_NEAR(screen.y + (screen.height - 50) / 2, placed.y, 1);
  wxImage picture = gui.splashScreen->image.ConvertToImage();
  EXPECT_EQ((guitest::Rgb{0, 0, 255}), guitest::pixelAt(picture, 40, 25)) << "the band";
  EXPECT_EQ((guitest::Rgb{255, 128, 0}), guitest::pixelAt(picture, 40, 5));
  gui.splashScreen->Update();
  EXPECT_EQ((guitest::Rgb{0, 0, 255}), guitest::pixelAt(guitest::windowPixels(gui.splashScreen.get()), 40, 25))
      << "on the screen";
  EXPECT_TRUE(guitest::saveScreenshot(guitest::screenPixels(), "splash.png"));

  installer.loadPayloadTables(error);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  registerDialogFieldKind(kFieldEditBox, windowtest::makeTestField);
  gui.installer = &installer;
  ASSERT_EQ(installer.initFromDescription(&gui), 0) << log.text;
  ASSERT_EQ(gui.startUI(), 0);
  if (gui.splashTimer && gui.splashTimer->IsRunning())
    gui.splashTimer->Notify(); // the rest of its least time
  EXPECT_EQ(gui.splashScreen, nullptr);
  ASSERT_NE(gui.frame, nullptr);
  EXPECT_TRUE(gui.frame->IsShown());
}

// A window that is ready before the splash screen's least time is up stays hidden behind the
// splash screen until its timer ends; with a least time of 0 it shows at once.
TEST_F(WindowTest, SplashScreenStaysUpTheDescriptionsLeastTimeOnAQuickStart) {
  int splash = -1;
  ASSERT_NO_FATAL_FAILURE(readWindowProduct(installer, log, gui, &splash));
  struct Row {
    const char *name;
    const char *minimumTime;
    long kept;
  } rows[] = {{"the description's time", "8000", 8000}, {"no least time", "0", 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    installer.getDescriptionForUpdate().SetAttribute(splash, "minimumTime", row.minimumTime);
    installer.readSplashScreen(&gui);
    ASSERT_NE(gui.splashScreen, nullptr) << log.text;
    EXPECT_EQ(gui.splashMinimum, row.kept);
    ASSERT_EQ(gui.startUI(), 0);
    ASSERT_NE(gui.frame, nullptr);
    processEvents();
    if (row.kept > 0) {
      ASSERT_NE(gui.splashScreen, nullptr) << "still up: the window was ready too soon";
      EXPECT_TRUE(gui.splashScreen->IsShown());
      EXPECT_FALSE(gui.frame->IsShown()) << "the window waits behind the splash screen";
      ASSERT_NE(gui.splashTimer, nullptr);
      EXPECT_TRUE(gui.splashTimer->IsRunning());
      EXPECT_GT(gui.splashTimer->GetInterval(), 0);
      EXPECT_LE(gui.splashTimer->GetInterval(), row.kept);
      gui.splashTimer->Notify(); // the least time is up
      EXPECT_FALSE(gui.splashTimer->IsRunning());
    }
    EXPECT_EQ(gui.splashScreen, nullptr) << "gone once the window shows";
    EXPECT_TRUE(gui.frame->IsShown());
    gui.frame->Destroy();
    processEvents();
    gui.frame = nullptr;
  }
}

// A start cancelled while the window waits hidden behind the splash screen (Ctrl-C, a closed
// console) ends the run at once: the splash screen goes with the window instead of staying up
// for the rest of its least time.
TEST_F(WindowTest, CancelledStartTakesTheSplashScreenAwayAtOnce) {
  int splash = -1;
  ASSERT_NO_FATAL_FAILURE(readWindowProduct(installer, log, gui, &splash));
  installer.getDescriptionForUpdate().SetAttribute(splash, "minimumTime", "8000");
  installer.readSplashScreen(&gui);
  ASSERT_NE(gui.splashScreen, nullptr) << log.text;
  ASSERT_EQ(gui.startUI(), 0);
  ASSERT_NE(gui.frame, nullptr);
  ASSERT_FALSE(gui.frame->IsShown()) << "the window waits behind the splash screen";
  ASSERT_TRUE(gui.splashTimer && gui.splashTimer->IsRunning());
  installer.confirmExit();
  wxIdleEvent idle;
  gui.frame->ProcessWindowEvent(idle);
  processEvents();
  EXPECT_EQ(gui.frame, nullptr) << "the cancelled window is gone";
  EXPECT_EQ(gui.splashScreen, nullptr) << "the splash screen went with it";
  EXPECT_FALSE(gui.splashTimer->IsRunning()) << "nothing is left to show";
}
