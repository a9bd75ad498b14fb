/*
 * Test doubles and file helpers for driving the console user interface without a keyboard or a
 * screen. Questions put to the scripted provider are turned into one-line strings in the order
 * they arrive, and replies are taken from the front of a queue, so a test fills the queue first
 * and compares the recorded strings afterwards. The installer double takes its pages and variables
 * from text, and two small file owners supply real stdio streams for output and typed input.
 */
#pragma once

#include "console/ConsoleUI.h"
#include "console/InputProvider.h"
#include "engine/Installer.h"
#include "foundation/Paths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace consoletest {

// An input provider that records each question and answers from a script.
class ScriptedInput : public InputProvider {
public:
  bool init() override { return true; }
  bool askText(const char *prompt, char *buffer, int size, const char *currentValue, const char *defaultValue,
               bool echo) override {
    // The recorded string shows the current value before the bar and the default after it, as in
    // "text Name [Ann|]"; " hidden" is added when echo is off. Changing this format breaks the
    // literal strings the tests compare with.
    calls.push_back(std::string("text ") + prompt + " [" + currentValue + "|" + defaultValue + "]" +
                    (echo ? "" : " hidden"));
    std::string answer = next();
    // This scripted word makes the question fail and leaves the caller's buffer untouched.
    if (answer == "<abort>")
      return false;
    copyStringBounded(buffer, answer.c_str(), size);
    return true;
  }
  int askBinaryChoice(const char *prompt, int defaultChoice, const char *first, const char *second, bool caseSensitive,
                      bool allowPrefix) override {
    calls.push_back(std::string("binary ") + prompt + " " + std::to_string(defaultChoice) + " " + first + "/" + second +
                    (caseSensitive ? " cs" : " ci") + (allowPrefix ? " prefix" : " whole"));
    // The scripted answer must be a number here, because std::stoi throws on other text.
    return std::stoi(next());
  }
  int askChoice(const char *prompt, int defaultIndex, const DynArray<SharedString> &options,
                const uint8_t *enabled) override {
    std::string call = std::string("choice ") + prompt + " " + std::to_string(defaultIndex);
    for (int i = 0; i < options.count; ++i)
      call += std::string(" {") + options.items[i].c_str() + (enabled[i] ? "}" : " off}");
    calls.push_back(call);
    return std::stoi(next());
  }
  void showText(const char *text) override { calls.push_back(std::string("show ") + text); }
  void printText(const char *text) override { calls.push_back(std::string("print ") + text); }
  void waitForEnter(const char *prompt) override { calls.push_back(std::string("wait ") + prompt); }
  bool finish(bool failed) override {
    calls.push_back(failed ? "finish failed" : "finish");
    return true;
  }
  void abort() override { calls.push_back("abort"); }

  std::string next() {
    // An exhausted script does not fail: choices get -1, which stands for an aborted question, and
    // a text question gets the literal text "-1".
    if (answers.empty())
      return "-1";
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<std::string> answers;
  std::vector<std::string> calls;
};

// A machineless installer whose description is given as text.
class ConsoleTestInstaller : public enginetest::MachinelessInstaller {
public:
  // The function returns void because the ASSERT macros return from it on failure. They end only
  // this helper, so a test that calls it still runs on, already marked as failed.
  void load(const std::string &xml) {
    ErrorRef error = getDescriptionForUpdate().ParseTextStrict(xml.c_str(), -1, 127);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_EQ(readDialogs(RunMode::kInstallation), 0);
  }
  void define(const char *variableName, const char *value, const char *defaultValue = nullptr) {
    ASSERT_EQ(setVariableByPath(variableName, value, nullptr, 0, defaultValue), 0);
  }
  std::string value(const char *variableName) {
    // The preset text shows up in a failed comparison when the lookup writes nothing, which keeps
    // that case apart from an empty value.
    char buffer[kPathBufferSize] = "<undefined>";
    resolveVariableReference(variableName, buffer, sizeof buffer);
    return buffer;
  }
};

// A file that collects what a console object prints; text() reads it back.
class Capture {
public:
  // The path needs the folder, so folder_ must stay declared before path_. The destructor body
  // closes the stream before the members are destroyed, so the folder goes away with no open file
  // in it.
  Capture() : path_(folder_.file("out.txt")) { file = _wfopen(testsupport::wide(path_).c_str(), L"w+b"); }
  ~Capture() {
    if (file)
      fclose(file);
  }
  std::string text() {
    // Without the flush, output still held in the stdio buffer would be missing. The whole file is
    // read, so a second call returns the earlier output as well.
    fflush(file);
    return testsupport::readWholeFile(path_);
  }

  FILE *file = nullptr;

private:
  testsupport::ScratchFolder folder_;
  std::string path_;
};

// A file holding the given input, open for reading.
class InputFile {
public:
  explicit InputFile(const std::string &content) : path_(folder_.file("in.txt")) {
    // The content has to be on disk before the stream is opened, since the stream only reads.
    testsupport::writeWholeFile(path_, content);
    file = _wfopen(testsupport::wide(path_).c_str(), L"rb");
  }
  ~InputFile() {
    if (file)
      fclose(file);
  }
  FILE *file = nullptr;

private:
  testsupport::ScratchFolder folder_;
  std::string path_;
};

} // namespace consoletest
