#pragma once

#include "foundation/ErrorChain.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace KUtils {
class WinThreadManager;
}

class ContentReader;
class PFileStream;

// Files that the installation keeps for later (the action log, the backup) and files it puts in
// place for the product.
namespace FilePlacement {

// Why the file or folder at `path` is not the one its name gives: "is a link" (a reparse point),
// "has another name (a hard link)" for a file when `hardLinks` counts, or "is reached through a
// link in its folders" (its final path differs); null when it is that file, or when nothing is
// there.
const char *linkRefusal(const char *path, bool hardLinks = true);

// Removes the file at `path` unless linkRefusal (without hard links) refuses it, checked on the
// handle that removes it, so that nothing can take its place between the check and the removal:
// one open instead of two, which under Wine saves the uninstallation of many files a good part of
// its trips to the Wine server. kRefused sets `why`; kNotDone when the file could not be opened
// for its removal or not marked for it (held by a program, read-only, gone): nothing was changed,
// and the caller removes it its own way.
enum class Removal { kRemoved, kRefused, kNotDone };
Removal removeUnlessLinked(const char *path, const char **why);

// Removes files folder by folder through a handle of their folder, checked once as linkRefusal
// checks a folder and held without delete sharing while its files go (it can be neither renamed
// nor replaced meanwhile). Each file is opened inside that folder, not by its path, without
// following a link at its own name, and marked for deletion as it opens: two trips to the Wine
// server a file instead of the five of removeUnlessLinked. A link at the file's name (one that
// appeared since the caller looked) goes as the link itself, never what it leads to.
class FolderRemoval {
public:
  FolderRemoval() = default;
  FolderRemoval(const FolderRemoval &) = delete;
  FolderRemoval &operator=(const FolderRemoval &) = delete;
  ~FolderRemoval() { release(); }
  // kRemoved when the file went; kNotDone when it did not (its folder refused or not opened, a
  // name this way does not take, a file that could not be opened for its deletion): nothing was
  // changed, and the caller removes it its own way.
  Removal remove(const char *path);
  // Closes the held folder, before the folders themselves are removed.
  void release();

private:
  void *folder = nullptr;  // the open folder; null when none is held or it was refused
  std::wstring folderName; // the folder that `folder` is for
};

// The levels of paths that are links (junctions, directory links, a link at a file's name) that
// an ordinary user made or can change, by the current FileTrust; the system's and the
// administrators' own links are followed. Each level found to be no link is looked at once.
class FolderLinks {
public:
  // The first such level of `path`, from its root down; empty when there is none. The walk ends
  // at the first level that is not there.
  std::string find(const char *path);

private:
  std::unordered_set<std::wstring> plain; // folded levels that are no link
};

// Why the file at `path` may not be read or changed in place: "<level> is a link that ordinary
// users can change" for a link at its name or in its folders, or "<path> has another name (a
// hard link)"; empty when none holds or nothing is there.
std::string followedLink(const char *path, FolderLinks *links = nullptr);

// How an existing folder that the installation keeps its files in stood before its first change.
enum class FolderStanding {
  Missing,    // not there: the run makes it
  Protected,  // no ordinary user can change it
  TakenOver,  // ordinary users could change it, in a place they cannot: it is the administrators' now
  UsersPlace, // it lies in the users' own place (a profile, the temporary folder) or where ordinary
              // users can change the folder above it too
  Shared      // ordinary users can change it by the leave of its owner, the system or the
              // administrators (as C:\ProgramData or a drive's root): not the installation's to take
};

// Checks the folder before the run's first change: a folder reached through a link that ordinary
// users can change is refused, and one that an ordinary user owns or that they can change in a
// place they cannot is taken over (FileTrust::takeOver). The refusal's text (naming the folder and
// why), empty when `standing` tells how the folder is used. A folder above it that an ordinary
// user owns, outside their own place, is admitted first, so that it is taken over too; those
// taken over are added to `takenOverAbove`. `links` keeps the levels found plain across calls.
std::string admitFolder(const char *folder, FolderStanding &standing, FolderLinks *links = nullptr,
                        std::vector<std::string> *takenOverAbove = nullptr);

// Creates `path` new (never opening an existing file or a link planted at its name) for reading
// and writing with the stream's `flags` (kStreamWriteThrough and the like) and checks that the
// handle's final path is `path`, so that no junction in its folders led elsewhere; on a mismatch
// the file is deleted again and an error comes back.
ErrorRef createNew(PFileStream &stream, const char *path, int flags);

// A folder held open without delete sharing (neither it nor the folders above it can be renamed
// or replaced while it is held) and checked once as linkRefusal checks a folder. A file made new
// in it by its last name alone is where its path names it: no check of each file's final path,
// which under Wine costs a trip to the Wine server and a look-up of the drives.
class HeldFolder {
public:
  HeldFolder() = default;
  HeldFolder(const HeldFolder &) = delete;
  HeldFolder &operator=(const HeldFolder &) = delete;
  ~HeldFolder() { release(); }
  // Opens and checks `path`; false, with nothing held, when it cannot be opened, is no folder or
  // is refused (a link, or reached through one).
  bool hold(const std::string &path);
  // Closes the folder, before it is removed.
  void release();
  // Creates `path` new for reading and writing with the stream's `flags`, as createNew does: in
  // the held folder when `path` is a name directly in it, else by its path through createNew.
  ErrorRef createNew(PFileStream &stream, const char *path, int flags) const;
  // The same by the full path, which the held folder pins: no look-up inside the folder's handle,
  // which under Wine runs under one lock of the whole process. A taken name fails, a link at it
  // too.
  ErrorRef createNewByPath(PFileStream &stream, const char *path, int flags) const;

private:
  void *folder = nullptr; // the open folder; null when none is held
  std::string name;       // its path as held, without a separator at the end
};

// Moves `from` over `to` in one step (an existing `to` is replaced, the move written through to
// the disk), so that `to` holds either its old or its new content.
ErrorRef replace(const char *from, const char *to);

// The working file that writeAtomically uses for `path` in this process: beside it, so that the
// final move stays on one volume.
std::string workingName(const char *path);

// A staging folder for the working files of the files that go into `directory` (ending in "\"):
// inside it, so that the final moves stay on one volume, and small, so that the lookup of each
// new working name reads a few names only (Wine reads a whole folder for each name that is not
// there yet).
std::string stagingFolder(const std::string &directory);

// The working file for `path` in this process inside `folder`, a staging folder.
std::string workingName(const char *path, const std::string &folder);

// The working file of a restore of `path` from a backup: derived from the target alone, so that a
// later restore of the same target removes one that a killed run left.
std::string restoreName(const char *path);

// Writes the reader's content into `working` (created new), each piece at its place, and closes it;
// `*length` gets the content's length. Without `newPath` the file is flushed to the disk. With it
// (a file that is not there yet) it is not, and it takes `newPath` through its own handle where it
// can: `*renamed` tells whether it did. A failure, the reader's too, removes `working`. `between`
// runs on the calling thread while the content is written (see ContentSink::waiting); an error it
// returns stops the file. `in`, when given, is the held folder that `working` is made in.
ErrorRef stage(const std::string &working, ContentReader &reader, int64_t *length, const char *newPath = nullptr,
               bool *renamed = nullptr, const std::function<ErrorRef()> &between = {}, const HeldFolder *in = nullptr);

// Writes `size` bytes as the new content of `path`: into `working` (created new), flushed to the
// disk when `flush` is set, then moved over `path`. A failure leaves `path` as it was and removes
// `working` again. `in`, when given, is the held folder that `working` is made in.
ErrorRef writeAtomically(const char *path, const std::string &working, const void *data, int64_t size,
                         bool flush = true, const HeldFolder *in = nullptr);

// Writes `size` bytes into `path`, made new at its name without a working file, and closes it: for
// a new file of a folder this run made, listed as created before, so that a cut file a kill leaves
// is the run's own, which the undo removes. A failure once it is made removes it again; a taken
// name is left as it is. `in`, when given, is the held folder of `path`.
ErrorRef writeNew(const char *path, const void *data, int64_t size, const HeldFolder *in = nullptr);

// Makes the folders of `path` (a working log or backup) that are not there, after a mark beside
// the topmost of them ("<level>.~qidir", written through) that names the deepest: until the
// folders' record is on the disk, the mark is what tells the next run (removeMarkedFolders) that
// a run made them. `levels` gets the number made, `mark` the mark's path (empty when every folder
// was there), which the caller deletes once the folders are recorded. A failure leaves neither.
ErrorRef makeMarkedFolders(const char *path, int &levels, std::string &mark);

// Looks for a mark of folders made for `path` beside its folder or one of its parents; when there
// is one, removes the folders it names that hold nothing, deepest first, and then the mark. `said`
// gets what was found and done, for the log (empty when no mark is there); an error when the mark
// could not be deleted.
ErrorRef removeMarkedFolders(const char *path, std::string &said);

// New files written and put in place on worker threads, a few at a time, while the caller goes
// on with the next ones: under Wine most of a small file's cost lies in the system's name
// lookups, which run side by side. Jobs come back in the order they were given. The caller and
// the workers wake each other seldom: every wake-up costs a round trip to the Wine server.
class Queue {
public:
  // A file to write into `working` (created new) and move to `path`, as writeAtomically does
  // for a file that is not there yet, or into `path` itself as writeNew does.
  struct Job {
    std::string working;
    std::string path;
    std::vector<uint8_t> bytes;
    const HeldFolder *in = nullptr; // the held folder that `working` is made in, if any
    bool atName = false;            // made at `path` by writeNew, without `working`
    int index = 0;                  // the caller's own
    ErrorRef error;                 // set once placed
    bool done = false;              // under the queue's lock
  };
  using Jobs = std::vector<std::unique_ptr<Job>>;

  // At most `maxJobs` jobs and `maxBytes` of content (or one job) are given and not taken back.
  Queue(int workers, size_t maxJobs, size_t maxBytes);
  // Waits for the jobs given and ends the workers.
  ~Queue();
  Queue(const Queue &) = delete;
  Queue &operator=(const Queue &) = delete;

  // Whether a job of `bytes` fits in beside the jobs not taken back.
  bool hasRoomFor(size_t bytes);
  // Starts placing the job; false, with the job left to the caller, when no worker runs.
  bool give(std::unique_ptr<Job> &job);
  // The finished jobs at the front, oldest first, once at least `least` of them are (or all that
  // were given); empty when none was given.
  Jobs takeFinished(size_t least);
  size_t size();

private:
  void work();
  bool startWorkers();
  size_t finishedAtFront() const;

  class Worker;
  int workerCount;
  size_t maxJobs, maxBytes;
  int running = 0, idle = 0;
  bool quit = false;
  size_t wanted = 0; // finished jobs the caller waits for; 0 while it does not wait
  size_t queuedBytes = 0;
  std::mutex mutex;
  std::condition_variable workGiven, jobsFinished;
  std::deque<std::unique_ptr<Job>> jobs; // oldest first
  size_t next = 0;                       // the first job no worker took yet
  KUtils::WinThreadManager *manager = nullptr;
  std::vector<std::unique_ptr<Worker>> workers;
};

} // namespace FilePlacement
