/*
 * Opens the payload file read only, hands the stream to readPayload and closes it again on return.
 */
#include "engine/payload/DecompressManager.h"

#include "foundation/PStream.h"

// The payload read from its file.

namespace {

// Closes the stream when init returns.
struct StreamCloser {
  PFileStream &stream;
  ~StreamCloser() {
    if (stream.IsOpen())
      (void)stream.Close(); // read only: a failed close loses nothing
  }
};

} // namespace

void DecompressManager::init(ErrorRef &error, const char *path, int64_t offset, int loadMask) {
  static const char *const where = "DecompressManager::init";
  // A usable path and offset replace the stored pair. With a null path the earlier pair stays, so
  // init(error, nullptr, 0, mask) reads the same file again.
  if (path && path[0] && offset >= 0) {
    inputPath.assign(path);
    baseOffset = offset;
    // Blobs and state of an earlier read go when a location is given, not when the stored one is
    // reused.
    if (state & kHeaderRead) {
      freeBlobs();
      state = 0;
    }
  }
  if (inputPath.isNull() || !inputPath.c_str()[0] || baseOffset < 0) {
    error = makeError(where, -1, "The decompression manager was not initialized properly! (offset: %lld)",
                      static_cast<long long>(baseOffset));
    return;
  }

  PFileStream stream;
  ErrorRef failed = stream.OpenFile(inputPath.c_str(), 0x80000000u /* GENERIC_READ */, 1u /* FILE_SHARE_READ */,
                                    StreamOpenMode::kExisting);
  if (failed) {
    error = wrapError(failed, where, -6, "Failed reading input file: %s", inputPath.c_str());
    return;
  }
  StreamCloser closer{stream};
  readPayload(error, &stream, loadMask);
}
