#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/DynArray.h"
#include "foundation/Paths.h"
#include "foundation/SharedString.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

// The source of every answer that the console front end asks for.
class InputProvider {
public:
  virtual ~InputProvider() = default;
  // Prepares the provider; false when it cannot be used.
  virtual bool init() = 0;
  // One line into `buffer` (size bytes, terminated); false when the input was aborted.
  virtual bool askText(const char *prompt, char *buffer, int size, const char *currentValue, const char *defaultValue,
                       bool echo) = 0;
  // 0 the first answer, 1 the second, -1 aborted. A default other than 0 or 1 means none.
  virtual int askBinaryChoice(const char *prompt, int defaultChoice, const char *first, const char *second,
                              bool caseSensitive, bool allowPrefix) = 0;
  // Index of the chosen option, -1 aborted. `enabled` holds one byte per option (0: cannot
  // be chosen); a default of -1 means none.
  virtual int askChoice(const char *prompt, int defaultIndex, const DynArray<SharedString> &options,
                        const uint8_t *enabled) = 0;
  virtual void showText(const char *text) = 0;
  // A line of information that needs no answer: written without waiting.
  virtual void printText(const char *text) = 0;
  virtual void waitForEnter(const char *prompt) { (void)prompt; }
  // Called once when the front end finishes; `failed` when the installer reports errors.
  virtual bool finish(bool failed) = 0;
  // In place of finish when the run was cancelled without errors.
  virtual bool finishCancelled() { return finish(false); }
  // Stops all waiting for input; may be called from another thread.
  virtual void abort() {}
  // Whether the input has ended (not aborted): no question can be answered any more.
  virtual bool hasEnded() const { return false; }
};

// Asks a person on the console. Reads lines from `in` and single keys (for hidden input) from
// the key reader; both default to the process's standard input. A console is read as UTF-16
// and the answers are UTF-8; the key reader returns UTF-16 units. The rest of a line longer
// than the answer's buffer is dropped.
class User : public InputProvider {
public:
  using KeyReader = int (*)();

  explicit User(bool uninstaller, FILE *in = nullptr, FILE *out = nullptr, KeyReader readKey = nullptr);
  ~User() override;

  bool init() override { return true; }
  bool askText(const char *prompt, char *buffer, int size, const char *currentValue, const char *defaultValue,
               bool echo) override;
  int askBinaryChoice(const char *prompt, int defaultChoice, const char *first, const char *second, bool caseSensitive,
                      bool allowPrefix) override;
  int askChoice(const char *prompt, int defaultIndex, const DynArray<SharedString> &options,
                const uint8_t *enabled) override;
  void showText(const char *text) override;
  void printText(const char *text) override;
  void waitForEnter(const char *prompt) override;
  bool finish(bool failed) override;
  // Sets the aborted flag and interrupts a pending read; safe on the console handler's thread.
  void abort() override;
  bool isAborted() const { return aborted.load() != 0; }
  bool hasEnded() const override { return ended.load() != 0; }

  bool uninstaller;
  bool flushedOnce = false;
  std::atomic<int> aborted{0};
  std::atomic<int> ended{0};

private:
  // One line of at most size - 1 characters, line feed kept; false when aborted or when the
  // input has ended (which counts as aborted from then on).
  bool readLine(char *buffer, int size);
  // readLine from the console (a HANDLE): UTF-16 in, UTF-8 out.
  bool readConsoleLine(void *console, char *buffer, int size);
  int readKey();
  void beginRead();
  void endRead();

  FILE *in;
  FILE *out;
  KeyReader keyReader;
  // The thread blocked in a read, for abort to cancel; guarded by readerLock.
  void *readerThread = nullptr;
  KUtils::CriticalSection readerLock;
};

// Answers every question at once from the current and default values, which the engine has
// already filled from the answer file.
class Automated : public InputProvider {
public:
  // A null path leaves the answer-file path empty.
  Automated(const char *answerFilePath, bool uninstaller, FILE *out = nullptr);

  // True without a path; else the file must exist and be an XML document holding DefValues.
  bool init() override;
  bool askText(const char *prompt, char *buffer, int size, const char *currentValue, const char *defaultValue,
               bool echo) override;
  int askBinaryChoice(const char *prompt, int defaultChoice, const char *first, const char *second, bool caseSensitive,
                      bool allowPrefix) override;
  int askChoice(const char *prompt, int defaultIndex, const DynArray<SharedString> &options,
                const uint8_t *enabled) override;
  void showText(const char *text) override;
  void printText(const char *text) override;
  bool finish(bool failed) override;
  bool finishCancelled() override;

  char answerFilePath[kPathBufferSize] = "";
  bool uninstaller;

private:
  FILE *out;
};
