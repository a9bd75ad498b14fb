#pragma once

#include "foundation/UniqueResource.h"

#include <functional>
#include <string>

// The machine-wide lock that keeps two runs of one product (installers and uninstallers) apart.
// It is a named mutex in the Global\ namespace whose name is a digest of the product's name, so
// that no character of the name reaches outside it. The lock is held while any handle to the
// mutex is open: a run that ends or is killed lets it go, and an uninstaller hands it to its copy
// by letting the copy inherit its handle (the copy then adopts it), whether or not the first
// process stays to wait for the copy.
class ProductLock {
public:
  enum class Outcome {
    kTaken, // this run holds the lock
    kBusy,  // another run held it for the whole wait
  };

  ProductLock() = default;
  ProductLock(const ProductLock &) = delete;
  ProductLock &operator=(const ProductLock &) = delete;

  // "Global\QuirnProductLock." and the hexadecimal MD5 digest of the product's name in UTF-8,
  // its letters folded as Windows folds names (Uninstall entries ignore case too).
  static std::wstring objectName(const char *productName);

  // Takes the lock for the product, trying again every 100 ms while another run holds it, for at
  // most `waitMilliseconds`; `onWait` is called once, before the first wait. A lock that this
  // process holds already (taken or adopted) counts as taken.
  Outcome take(const char *productName, unsigned waitMilliseconds, const std::function<void()> &onWait = nullptr);

  // Adopts the lock that the process which started this one handed over (see handOver): true
  // when the handle named in this process's environment is inherited and is the product's lock.
  // The variable is cleared either way, so that nothing this run starts sees it.
  bool adoptHandedOver(const char *productName);

  // Lets the next process started with inherited handles inherit the lock, and names its handle in
  // this process's environment for it; endHandOver takes both back once that process started.
  bool handOver();
  void endHandOver();

  // The handle to the held lock, for a start that lists the handles it passes on; null if none.
  void *handle() const { return held.get(); }
  bool isHeld() const { return static_cast<bool>(held); }
  // Lets the lock go (a no-op when not held).
  void release() { held.reset(); }

  // The environment variable through which an uninstaller tells its copy the handle.
  static const wchar_t kHandOverVariable[];

private:
  UniqueHandle held;
  std::wstring name;
};

// The time a second run waits for the first: a minute, or the milliseconds that the environment
// variable QUIRN_PRODUCT_LOCK_WAIT names, so that a deployment's scripts and the tests choose their
// own.
constexpr unsigned kProductLockWaitMilliseconds = 60000;
unsigned productLockWaitMilliseconds();
