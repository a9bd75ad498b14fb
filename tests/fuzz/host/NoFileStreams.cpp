// The native fuzzing build reads payloads from memory only: it has neither the Windows file
// stream nor the thread manager that a payload streamed from its file needs. Streaming a blob
// from a file is an error here.
#include "engine/payload/PayloadStream.h"

// Never made in this build; the blob's owners of them need the types complete.
class SolidWindow {};
struct StreamedBlob::HeldTail {};
struct StreamedBlob::Inflated {};

namespace {
const char kNoStreams[] = "This build reads payloads from memory only";
}

StreamedBlob::StreamedBlob(std::string path, int64_t fileOffset, int64_t storedSize, const StreamLimits &limits)
    : path(std::move(path)), fileOffset(fileOffset), storedSize(storedSize), limits(limits), total(storedSize) {}

StreamedBlob::~StreamedBlob() = default;

void StreamedBlob::index(ErrorRef &error, const uint8_t *, int64_t, int32_t, DynArray<InMemoryPayloadEntry> &) {
  error = makeError("StreamedBlob::index", -1, kNoStreams);
}

std::unique_ptr<ContentReader> StreamedBlob::open(ErrorRef &error, const InMemoryPayloadEntry &, uint64_t) {
  error = makeError("StreamedBlob::open", -1, kNoStreams);
  return nullptr;
}
