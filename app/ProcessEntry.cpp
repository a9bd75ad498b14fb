/*
 * Carries a run from the raw command line to the exit code. runProcess checks the CPU, registers
 * the console handler and parses the options; commonMain then settles the defaults, builds one
 * installer and one front end, and has the front end call installerProcedure back with a context
 * of borrowed pointers. The console handler reaches the same two objects through file-level
 * pointers, so commonMain has to publish them after construction and clear them before release.
 * Negative codes mean failure and travel back through the front end and finishRun.
 */
#include "app/ProcessEntry.h"

#include "BuildInfo.h"
#include "console/ConsoleUI.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/commandline/CommandLineArguments.h"
#include "engine/procedures/Procedures.h"
#include "foundation/CpuCheck.h"
#include "foundation/PConsole.h"
#include "foundation/PhaseTrace.h"
#include "foundation/ProcessPaths.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "gui/WxGUI.h"
#include "windows/Wini.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// The current installer and front end, read only by the console control handler. The lock
// keeps the handler from reaching them once commonMain has begun to release them.
std::mutex &currentLock() {
  // Made on the first call; the language guards that initialization, so it does not matter which
  // thread calls first.
  static std::mutex lock;
  return lock;
}
// Not owned. Null before commonMain publishes an installer and again before it releases it.
Installer *currentInstaller = nullptr;
InstallerUI *currentUI = noFrontEnd();

// Changes both pointers under one lock, so the handler never pairs a new installer with an old
// front end. The call blocks while the handler is inside confirmCancel.
void setCurrent(Installer *installer, InstallerUI *ui) {
  std::lock_guard<std::mutex> guard(currentLock());
  currentInstaller = installer;
  currentUI = ui;
}

std::string utf8FromWide(const wchar_t *text) {
  if (!text)
    return std::string();
  // A length of -1 makes the count include the ending zero: "abc" gives 4. A failed conversion
  // gives 0, and the result is then empty.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  // Drops the counted zero, so "abc" ends with size 3 and not 4.
  out.resize(strlen(out.c_str()));
  return out;
}

void showErrorBox(const char *text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
  MessageBoxW(nullptr, wide.c_str(), L"Quirn Software installer", MB_OK | MB_ICONERROR);
}

// Asks whether the group is enabled in the current token, so an administrator's process that is
// not elevated gets false. A failing call also counts as no.
bool isAdministrator() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  UniqueSid administrators;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                administrators.put()))
    return false;
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, administrators.get(), &member) && member;
}

SharedString messagesOnly(const ErrorRef &chain) {
  std::string text;
  for (ErrorChain *link = chain.get(); link; link = link->cause) {
    if (!text.empty())
      text += "\r\n";
    text += link->message;
  }
  return SharedString(text.c_str());
}

} // namespace

SharedString formatErrorChainLines(const ErrorRef &chain, bool prefix) {
  std::string text;
  for (ErrorChain *link = chain.get(); link; link = link->cause) {
    // Compares links, not the text so far as messagesOnly does, so an empty first message still
    // keeps its own line.
    if (link != chain.get())
      text += "\r\n";
    if (prefix) {
      // A very long place name is cut to fit this buffer; the message is appended separately and
      // stays whole.
      char head[600];
      snprintf(head, sizeof head, "[%s] (%d): ", link->where ? link->where : "<unknown>", link->code);
      text += head;
    }
    text += link->message;
  }
  return SharedString(text.c_str());
}

void showStartupError(const char *text, int flags) {
  if (flags & 1)
    showErrorBox(text ? text : "");
  else
    fprintf(stderr, "%s\n", text ? text : "");
}

int __stdcall consoleControlHandler(unsigned long event) {
  // 0x65 has bits 0, 2, 5 and 6 set: Ctrl-C, close, log-off and shut-down. Ctrl-Break (1) gets
  // FALSE and passes to the next handler. The range test comes first because a shift by 32 or more
  // is undefined.
  if (event > 6 || !((0x65u >> event) & 1u))
    return FALSE;
  // Windows calls the handler on a thread of its own. Holding the lock through confirmCancel keeps
  // commonMain from releasing the objects meanwhile.
  std::lock_guard<std::mutex> guard(currentLock());
  if (currentInstaller)
    currentInstaller->confirmCancel(currentUI);
  // Also returned when there is no current installer: the event then counts as handled and nothing
  // is cancelled.
  return TRUE;
}

std::unique_ptr<Wini> createInstallerObject(const CommandLineArguments &arguments) {
  return std::make_unique<Wini>(arguments.debugLevel, arguments.gui, arguments.ignoreErrors);
}

int installerProcedure(MainProcedureContext *context) {
  CommandLineArguments &arguments = *context->arguments;
  Installer *installer = context->installer;
  InstallerUI *ui = context->ui;
  // Comes before the installer is configured, so a refused run changes nothing in it.
  if (!isAdministrator()) {
    ui->showMessage(arguments.child
                        ? "Could not start with administrator access.\n Please restart with elevated rights."
                        : "This program requires administrator access.\nPlease restart with elevated rights.",
                    nullptr, 2, 0);
    ui->setExitCode(-1);
    return -1;
  }
  installer->setLogConsole(context->log, arguments.debugLevel);
  if (arguments.configFileSet)
    installer->setConfigFilePath(arguments.configFilePath);
  installer->setCommandLineOptions(context->options);

  ErrorRef result;
  // An action log on the command line selects uninstallation; otherwise the run installs.
  if (arguments.actionLogSet) {
    if (arguments.helpLevel > 0) {
      printUsage(ui, arguments.helpLevel);
      ui->setExitCode(0);
      return 1;
    }
    result = uninstallationMain(context);
  } else {
    result = installationMain(context);
  }
  int code = getErrorCode(result, 0);
  // Only negative codes are reported; zero and positive ones go back without a message.
  if (code < 0) {
    if (context->log)
      context->log->Print("ERROR: %s", errorChainToString(result).c_str());
    ui->showMessage(formatErrorChainLines(result, arguments.debugLevel > 1).c_str(), nullptr, 2, 0);
  }
  return code;
}

int commonMain(CommandLineOptionList &options) {
  // Ends before the log, the installer or a front end exists.
  if (options.find("testRun", -1) >= 0)
    return 0;

  PFileConsole log;
  CommandLineArguments arguments;
  ErrorRef error;
  // Runs ahead of initArguments, which is handed the same log.
  arguments.initDebug(error, options, &log);
  log.Print("Running commonMain()");
  if (error) {
    fprintf(stderr, "%s\n", messagesOnly(error).c_str());
    int code = getErrorCode(error, 0); // the option's position: a wrong command line must not end with 0
    (void)log.Close();                 // always no error
    return code;
  }
  log.Print("Installer build: %s from %s, %s", QUIRN_BUILD_REVISION, __DATE__, __TIME__);

  arguments.initArguments(error, options, &log);
  if (error) {
    // An unattended run never waits on a message box.
    bool unattended = arguments.gui == 0 || arguments.autoMode != 0 || arguments.configFileSet;
    // The defaults below are not applied yet: a gui of -1, without auto mode or configuration
    // file, counts as attended and gets the box.
    showStartupError(formatErrorChainLines(error, arguments.debugLevel > 1).c_str(), unattended ? 0 : 1);
    int code = getErrorCode(error, 0);
    (void)log.Close(); // always no error
    return code;
  }

  // A value of -1 means not chosen. An unattended run forces gui to 0 even if it was 1, but
  // replaces quiet only when it is -1, so an explicit quiet of 0 stays.
  if (arguments.configFileSet || arguments.autoMode != 0) {
    arguments.gui = 0;
    if (arguments.quiet == -1)
      arguments.quiet = 1;
  } else {
    if (arguments.gui == -1)
      arguments.gui = 1;
    if (arguments.quiet == -1)
      arguments.quiet = 0;
  }

  // Must follow the defaults above, since the constructor receives the final gui value.
  std::unique_ptr<Wini> installer = createInstallerObject(arguments);
  std::unique_ptr<GenericUI> ui;
  if (arguments.gui != 0)
    ui = std::make_unique<WxGUI>(arguments.uninstallAppSet, arguments.ignoreErrors);
  else
    ui = std::make_unique<ConsoleUI>(arguments.uninstallAppSet, arguments.ignoreErrors, arguments.quiet);
  ui->installer = installer.get();
  // From here on a console event can reach the installer, so both objects must be complete.
  setCurrent(installer.get(), ui.get());

  // Holds only pointers to locals of this function, which outlive the call below.
  MainProcedureContext context;
  context.options = &options;
  context.arguments = &arguments;
  context.log = &log;
  context.installer = installer.get();
  context.ui = ui.get();
  int result = ui->runMainProcedure(installerProcedure, &context);
  PhaseTrace::begin("finish-run");
  // The value returned here replaces the procedure's result and becomes the exit code.
  result = installer->finishRun(ui.get(), result);
  // The window has closed: a failure at the run's end is shown in a box of its own.
  if (!installer->getFinishFailure().empty() && ui->isGraphical())
    showErrorBox(installer->getFinishFailure().c_str());

  log.Print("(Un)Installation finished (res=%d)", result);
  installer->removeTemporaryFiles();
  // A copy that its first process waits for hands it the code; that process tells the callers.
  if (arguments.uninstallAppSet && !reportToFirstProcess(installer.get(), result))
    signalUninstallerEnd();

  // Waits for a handler still in confirmCancel; later events find null and leave the objects
  // alone.
  setCurrent(nullptr, noFrontEnd());
  PhaseTrace::begin("release");
  // The front end goes first: it may still refer to the installer.
  ui.reset();
  installer.reset();
  releaseProductLock();
  error.reset();
  (void)log.Close(); // always no error
  return result;
}

int runProcess(int argc, wchar_t **argv) {
  char message[1024] = {0};
  int cpu = checkCpuCompatibility(message, sizeof message);
  if (cpu != 0) {
    // Without arguments, as after a double-click, nobody may be watching a console, so the message
    // goes into a box.
    if (argc > 1)
      fprintf(stderr, "%s\n", message);
    else
      showErrorBox(message);
    return cpu;
  }
  // Registered before an installer exists, which works because the handler checks for null.
  SetConsoleCtrlHandler(reinterpret_cast<PHANDLER_ROUTINE>(consoleControlHandler), TRUE);
  InstallerFileUtils::setExecutablePath(argc > 0 ? utf8FromWide(argv[0]).c_str() : "");

  int result;
  {
    DynArray<SharedString> arguments;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i)
      arguments.append(SharedString(utf8FromWide(argv[i]).c_str()));
    CommandLineOptionList options;
    if (options.parse(arguments) != 0) {
      fprintf(stderr, "ERROR: Command line couldn't be parsed. Exiting!\n");
      result = -1;
    } else {
      result = commonMain(options);
    }
  }
  return result;
}
