// packer: writes an installation payload (for -bin) or a complete installer.
//
//   packer --out FILE [options]
//     --description FILE           the installation description, alias "install.xml"
//     --description-file ALIAS=FILE another entry of the description blob
//     --file ALIAS=FILE            a product file (repeatable, in order)
//     --file-list LIST             product files from LIST, one "ALIAS=FILE" a line (for more
//                                  files than a Windows command line holds); UTF-8, with or
//                                  without a byte-order mark, or UTF-16 with one
//     --tree SET:DEST=FOLDER       every file below FOLDER, its alias its path relative to
//                                  FOLDER ("bin/tool.exe"), installed by the file set SET of the
//                                  description into DEST and the same relative folders: the packer
//                                  adds an <FN> for each to SET, unless an <FN> of the set already
//                                  names that alias
//     --duplicate ALIAS=TARGET     an entry that shares the data of the entry TARGET
//     --embed ALIAS=PAYLOAD        an embedded installation (a payload file made before)
//     --solid[=CHUNKS]             compress the file blob solid, in CHUNKS chunks (default 4)
//     --level N                    zlib level, 0..9 (default 6)
//     --installer EXE              write a complete installer: EXE with its payload offset
//                                  patched, the payload appended, then the integrity trailer
//                                  ("v2sum: ", or "v2sum64: " for installers over 2 GiB)
//     --override RULE              a built-in override rule "cond;cond=>impl;impl" (conditions
//                                  may be empty: "=>auto"); needs --installer
//     --override-block FILE        raw 4096 bytes for the override block; needs --installer
//     --strict                     warnings of the description's check refuse as errors do
//     --no-check                   packs the description unchecked (for tests of the
//                                  installer's own refusals)
//   packer --generate FILE SIZE SEED
//     writes SIZE bytes of compressible pseudo-random content (for large test files)
//
// Before anything is written the description is checked with the installer's parser: XML errors,
// unknown elements and attributes, conditions and references that do not parse, references to
// variables that nothing defines, <FN> aliases that are not packed and packed files that nothing
// names, each as "FILE:LINE:COLUMN: error" or
// "warning". An error (with --strict, a warning too) ends the packer with 1 and no output file.
// The output is written under a working name and takes its own name once it is whole.
#include "engine/description/DescriptionCheck.h"
#include "engine/description/FileSetDesc.h"
#include "foundation/Md5.h"
#include "foundation/PXML.h"
#include "foundation/WinApi.h"
#include "foundation/XmlEncoding.h"

#include <shellapi.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string &text) { throw std::runtime_error(text); }

// The installer reads an entry's size, digest and zlib stream with 32-bit lengths.
const uint64_t kLargestEntry = 0xFFFFFFFFull;

// Paths and arguments are UTF-8 inside the packer; Windows takes and gives them as UTF-16, so
// that a name beyond the ANSI code page survives.
std::wstring utf16(const std::string &text) {
  if (text.empty())
    return std::wstring();
  int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (count <= 0)
    fail("not UTF-8: " + text);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], count);
  return wide;
}

std::string utf8(const wchar_t *text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    fail("an argument cannot be converted to UTF-8");
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
}

FILE *openFile(const std::string &path, const wchar_t *mode) { return _wfopen(utf16(path).c_str(), mode); }

Bytes readFile(const std::string &path) {
  FILE *file = openFile(path, L"rb");
  if (!file)
    fail("cannot open " + path);
  Bytes bytes;
  // Room for the whole file at once: a large file is not copied as the buffer grows.
  if (_fseeki64(file, 0, SEEK_END) == 0) {
    long long size = _ftelli64(file);
    if (size > 0)
      bytes.reserve(static_cast<size_t>(size));
    _fseeki64(file, 0, SEEK_SET);
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  bool bad = ferror(file) != 0;
  fclose(file);
  if (bad)
    fail("cannot read " + path);
  return bytes;
}

void writeFile(const std::string &path, const Bytes &bytes) {
  FILE *file = openFile(path, L"wb");
  if (!file)
    fail("cannot create " + path);
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = fclose(file) == 0 && ok;
  if (!ok)
    fail("cannot write " + path);
}

void put32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(Bytes &out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putText(Bytes &out, const std::string &text, size_t width) {
  if (text.size() >= width)
    fail("text too long for a field of " + std::to_string(width) + ": " + text);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), width - text.size(), 0);
}
void set32(Bytes &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes deflate(const uint8_t *data, size_t size, int level, const std::string &what) {
  // zlib's lengths are 32-bit here: larger data cannot be one stream the installer reads.
  uint64_t wide = uint64_t(size) + (size >> 12) + (size >> 14) + (size >> 25) + 13;
  if (wide > kLargestEntry)
    fail(what + " of " + std::to_string(size) + " bytes is too large for one zlib stream (4 GiB or more)");
  uLongf bound = compressBound(static_cast<uLong>(size));
  Bytes out(bound);
  if (compress2(out.data(), &bound, data, static_cast<uLong>(size), level) != Z_OK)
    fail("zlib compression failed");
  out.resize(bound);
  return out;
}

std::string baseName(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::pair<std::string, std::string> splitPair(const std::string &text, const char *option) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    fail(std::string(option) + " needs ALIAS=VALUE, got " + text);
  return {text.substr(0, eq), text.substr(eq + 1)};
}

struct Entry {
  std::string alias;
  std::string name; // file name, or the shared alias of a duplicate
  bool duplicate = false;
  Bytes data;
};

// MD5 of any length, in steps the digest routines take.
void digestInto(MD5Context &context, const uint8_t *data, uint64_t size) {
  for (uint64_t done = 0; done < size;) {
    uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 30));
    md5Update(&context, data + done, step);
    done += step;
  }
}

const uint32_t kEntryTag = 0x63280020u;
const uint32_t kEndTag = 0x63280013u;
const size_t kRecordSize = 616;

// 616-byte record: tag, size, stored size, flags, MD5, file name[300], alias[276].
void putRecord(Bytes &out, uint32_t tag, uint64_t size, uint64_t stored, uint32_t flags, const uint8_t *md5,
               const std::string &name, const std::string &alias) {
  size_t start = out.size();
  put32(out, tag);
  put64(out, size);
  put64(out, stored);
  put32(out, flags);
  uint8_t zero[16] = {0};
  out.insert(out.end(), md5 ? md5 : zero, (md5 ? md5 : zero) + 16);
  putText(out, name, 300);
  putText(out, alias, 276);
  if (out.size() - start != kRecordSize)
    fail("internal: record size");
}

// The entry whose data an alias names: the last entry of that alias, duplicates followed as the
// installer follows them; null for an unknown alias or a cycle.
const Entry *findEntry(const std::vector<Entry> &entries, const std::string &alias) {
  std::string wanted = alias;
  for (size_t hops = 0; hops <= entries.size(); ++hops) {
    const Entry *found = nullptr;
    for (size_t i = entries.size(); i-- > 0 && !found;)
      if (entries[i].alias == wanted)
        found = &entries[i];
    if (!found || !found->duplicate)
      return found;
    wanted = found->name;
  }
  return nullptr;
}

// Records and data end to end, closed by the end record. Solid: data stored as is; otherwise each
// entry's data is one zlib stream. Empty files and duplicates carry no data. Each entry's data is
// let go of once it is in the blob.
Bytes buildRecords(std::vector<Entry> &entries, bool raw, int level, uint64_t *plainSize) {
  std::vector<std::array<uint8_t, 16>> digests(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (e.data.size() > kLargestEntry)
      fail("entry " + e.alias + " has " + std::to_string(e.data.size()) +
           " bytes: the installer reads entries of less than 4 GiB");
    if (!e.duplicate)
      md5Digest(e.data.data(), static_cast<uint32_t>(e.data.size()), digests[i].data());
  }
  std::vector<uint64_t> sizes(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    sizes[i] = e.data.size();
    if (e.duplicate) {
      const Entry *target = findEntry(entries, e.name);
      if (!target)
        fail("duplicate of unknown alias " + e.name);
      sizes[i] = target->data.size();
      digests[i] = digests[static_cast<size_t>(target - entries.data())];
    }
  }
  Bytes out;
  uint64_t room = kRecordSize;
  for (size_t i = 0; i < entries.size(); ++i)
    room += kRecordSize + (entries[i].duplicate ? 0 : sizes[i]);
  out.reserve(room);
  uint64_t plain = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry &e = entries[i];
    const uint8_t *md5 = digests[i].data();
    uint64_t size = sizes[i];
    if (e.duplicate) {
      putRecord(out, kEntryTag, size, 0, 2, md5, e.name, e.alias);
    } else if (e.data.empty()) {
      putRecord(out, kEntryTag, 0, 0, 0, md5, e.name, e.alias);
    } else if (raw) {
      putRecord(out, kEntryTag, size, size, 0, md5, e.name, e.alias);
      out.insert(out.end(), e.data.begin(), e.data.end());
    } else {
      Bytes packed = deflate(e.data.data(), e.data.size(), level, "entry " + e.alias);
      putRecord(out, kEntryTag, size, packed.size(), 0, md5, e.name, e.alias);
      out.insert(out.end(), packed.begin(), packed.end());
    }
    plain += kRecordSize + (e.duplicate ? 0 : size);
  }
  for (Entry &e : entries)
    Bytes().swap(e.data);
  putRecord(out, kEndTag, 0, 0, 0, nullptr, "", "");
  *plainSize = plain + kRecordSize;
  return out;
}

// "SolidHD" blob: header, chunk table, then the chunks in order, each one zlib stream. The plain
// blob is let go of once its chunks are made.
Bytes buildSolid(Bytes &plain, int chunks, int level) {
  if (chunks < 1 || chunks > 256)
    fail("chunk count must be 1..256");
  if (static_cast<size_t>(chunks) > plain.size())
    chunks = static_cast<int>(plain.size());
  std::vector<Bytes> packed;
  std::vector<uint64_t> offsets, sizes;
  size_t per = plain.size() / chunks;
  for (int i = 0; i < chunks; ++i) {
    size_t start = per * i;
    size_t end = i + 1 == chunks ? plain.size() : start + per;
    offsets.push_back(start);
    sizes.push_back(end - start);
    packed.push_back(deflate(plain.data() + start, end - start, level, "a solid chunk"));
  }
  Bytes().swap(plain);
  Bytes out = {'S', 'o', 'l', 'i', 'd', 'H', 'D', 0};
  put32(out, 100);
  put32(out, 0x20121111u);
  put32(out, static_cast<uint32_t>(chunks));
  uint64_t at = 20 + 32ull * chunks;
  for (int i = 0; i < chunks; ++i) {
    put64(out, offsets[i]);
    put64(out, sizes[i]);
    put64(out, at);
    put64(out, packed[i].size());
    at += packed[i].size();
  }
  out.reserve(at);
  for (Bytes &p : packed) {
    out.insert(out.end(), p.begin(), p.end());
    Bytes().swap(p);
  }
  return out;
}

struct Embedded {
  std::string alias;
  std::string path;
};

// The payload in the order it is written: header and description blob, file blob, installations.
std::vector<Bytes> buildPayload(std::vector<Entry> &description, std::vector<Entry> &files,
                                const std::vector<Embedded> &embedded, int solidChunks, int level) {
  uint64_t descriptionPlain = 0, filesPlain = 0;
  Bytes descriptionBlob = buildRecords(description, false, level, &descriptionPlain);
  Bytes fileBlob;
  if (!files.empty()) {
    fileBlob = buildRecords(files, solidChunks > 0, level, &filesPlain);
    if (solidChunks > 0)
      fileBlob = buildSolid(fileBlob, solidChunks, level);
  }
  Bytes installations;
  if (!embedded.empty()) {
    Bytes blob;
    for (const Embedded &e : embedded) {
      Bytes data = readFile(e.path);
      putText(blob, baseName(e.path), 300);
      putText(blob, e.alias, 260);
      put64(blob, data.size());
      blob.insert(blob.end(), data.begin(), data.end());
    }
    put32(installations, static_cast<uint32_t>(embedded.size()));
    put64(installations, blob.size());
    installations.insert(installations.end(), 32, 0);
    installations.insert(installations.end(), blob.begin(), blob.end());
  }

  // The description blob's sizes are 32-bit fields.
  if (descriptionPlain > 0x7fffffffu || descriptionBlob.size() > 0x7fffffffu)
    fail("the description blob is too large (2 GiB or more)");
  Bytes out;
  put32(out, 0x321f72abu);
  put32(out, 0x489eb1adu);
  put32(out, 0x6bdaf312u);
  put64(out, filesPlain);
  put64(out, fileBlob.size());
  put32(out, static_cast<uint32_t>(files.size()));
  put32(out, 1); // stored sizes valid
  put32(out, static_cast<uint32_t>(descriptionPlain));
  put32(out, static_cast<uint32_t>(descriptionBlob.size()));
  put32(out, static_cast<uint32_t>(description.size()));
  put64(out, installations.empty() ? 0 : 72 + descriptionBlob.size() + fileBlob.size());
  out.insert(out.end(), 16, 0);
  out.insert(out.end(), descriptionBlob.begin(), descriptionBlob.end());
  std::vector<Bytes> parts;
  parts.push_back(std::move(out));
  parts.push_back(std::move(fileBlob));
  parts.push_back(std::move(installations));
  return parts;
}

size_t findOnce(const Bytes &haystack, const char *needle, size_t length, const char *what) {
  size_t found = std::string::npos;
  for (size_t i = 0; i + length <= haystack.size(); ++i) {
    if (haystack[i] == static_cast<uint8_t>(needle[0]) && memcmp(&haystack[i], needle, length) == 0) {
      if (found != std::string::npos)
        fail(std::string(what) + " occurs more than once in the installer");
      found = i;
    }
  }
  if (found == std::string::npos)
    fail(std::string(what) + " not found in the installer");
  return found;
}

// "cond;cond=>impl;impl" into the rule's two text lists.
void appendRule(Bytes &block, const std::string &rule) {
  size_t arrow = rule.find("=>");
  if (arrow == std::string::npos)
    fail("override rule needs \"=>\": " + rule);
  auto split = [](const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
      size_t semi = text.find(';', start);
      parts.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos)
        break;
      start = semi + 1;
    }
    return parts;
  };
  std::vector<std::string> conditions = split(rule.substr(0, arrow));
  std::vector<std::string> implications = split(rule.substr(arrow + 2));
  put32(block, static_cast<uint32_t>(conditions.size()));
  put32(block, static_cast<uint32_t>(implications.size()));
  for (const auto &list : {conditions, implications})
    for (const std::string &text : list) {
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(0);
    }
}

// Writes the parts one after the other; with `digest`, the bytes from offset 5000 on go into it.
class OutputFile {
public:
  explicit OutputFile(const std::string &path) : path(path), file(openFile(path, L"wb")) {
    if (!file)
      fail("cannot create " + path);
    md5Init(&context);
  }
  ~OutputFile() {
    if (file)
      fclose(file);
  }
  void write(const uint8_t *data, uint64_t size) {
    if (size && fwrite(data, 1, static_cast<size_t>(size), file) != size)
      fail("cannot write " + path);
    if (written + size > kUncoveredHead) {
      uint64_t skip = written < kUncoveredHead ? kUncoveredHead - written : 0;
      digestInto(context, data + skip, size - skip);
    }
    written += size;
  }
  void write(const Bytes &bytes) { write(bytes.data(), bytes.size()); }
  uint64_t size() const { return written; }
  void digest(uint8_t out[16]) { md5Final(out, &context); }
  void close() {
    bool ok = fclose(file) == 0;
    file = nullptr;
    if (!ok)
      fail("cannot write " + path);
  }

private:
  static const uint64_t kUncoveredHead = 5000;
  std::string path;
  FILE *file;
  MD5Context context;
  uint64_t written = 0;
};

void writePayload(const std::string &path, const std::vector<Bytes> &payload) {
  OutputFile out(path);
  for (const Bytes &part : payload)
    out.write(part);
  out.close();
}

// EXE with its payload offset (and override block) patched, the payload, then the trailer that the
// installer checks.
void writeInstaller(const std::string &path, Bytes exe, const std::vector<Bytes> &payload,
                    const std::vector<std::string> &rules, const std::string &overrideBlockPath) {
  static const char kOffsetMark[] = "_BINARYIMAGEOFFSET_";
  size_t at = findOnce(exe, kOffsetMark, sizeof kOffsetMark, "payload-offset placeholder");
  if (exe.size() > 0x7fffffffu)
    fail("installer too large for a 32-bit payload offset");
  set32(exe, at, static_cast<uint32_t>(exe.size()));

  if (!rules.empty() || !overrideBlockPath.empty()) {
    static const char kBlockMark[] = "_INSTALL_STATIC_CMD_OVERRIDE_";
    static const char kEndMark[] = "_INSTALL_CMD_OVERRIDE_BUFFER_END_";
    size_t block = findOnce(exe, kBlockMark, sizeof kBlockMark - 1, "override block");
    if (block + 4096 + sizeof kEndMark - 1 > exe.size() ||
        memcmp(&exe[block + 4096], kEndMark, sizeof kEndMark - 1) != 0)
      fail("override block end marker not behind the 4096-byte block");
    Bytes content;
    if (!overrideBlockPath.empty()) {
      content = readFile(overrideBlockPath);
    } else {
      content = {'I', 'C', 'O', '1'};
      put32(content, static_cast<uint32_t>(rules.size()));
      for (const std::string &rule : rules)
        appendRule(content, rule);
    }
    if (content.size() > 4096)
      fail("override block larger than 4096 bytes");
    content.resize(4096, 0);
    memcpy(&exe[block], content.data(), 4096);
  }

  if (exe.size() <= 5000)
    fail("installer too small: its first 5000 bytes are not covered by the digest");
  OutputFile out(path);
  out.write(exe);
  for (const Bytes &part : payload)
    out.write(part);
  uint8_t digest[16];
  uint64_t markerOffset = out.size();
  out.digest(digest);
  uint8_t trailer[kInstallerTrailerMaxLength];
  out.write(trailer, makeInstallerTrailer(markerOffset, digest, trailer));
  out.close();
}

// The text of a file list: UTF-8 with or without its byte-order mark (as PowerShell writes it),
// or UTF-16 with its mark.
std::string listText(const Bytes &bytes, const std::string &path) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return std::string(bytes.begin() + 3, bytes.end());
  bool little = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  bool big = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  if (!little && !big)
    return std::string(bytes.begin(), bytes.end());
  if (bytes.size() % 2 != 0)
    fail(path + " is UTF-16 of an odd number of bytes");
  std::wstring wide;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    wide.push_back(static_cast<wchar_t>(little ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1]));
  return wide.empty() ? std::string() : utf8(wide.c_str());
}

// The files below `folder`, as paths relative to it with '/', sorted; folders that are reparse
// points (links) are not followed.
void listTree(const std::string &folder, const std::string &relative, std::vector<std::string> &out) {
  std::string pattern = folder + "/" + relative + "*";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(utf16(pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    if (relative.empty())
      fail("cannot list the folder " + folder);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;
  do {
    std::string name = utf8(found.cFileName);
    if (name == "." || name == "..")
      continue;
    bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folderEntry && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    entries.push_back({name, folderEntry});
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(entries.begin(), entries.end());
  for (const auto &entry : entries) {
    if (entry.second)
      listTree(folder, relative + entry.first + "/", out);
    else
      out.push_back(relative + entry.first);
  }
}

std::string xmlEscaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

struct Tree {
  std::string set;
  std::string dest;
  std::string folder;
};

// Packs the files of each tree and adds their <FN> elements to the description's file set, on
// the line of the set's end tag, so that the lines of the description stay as they were.
void addTrees(const std::vector<Tree> &trees, Entry &description, std::vector<Entry> &files) {
  std::string converted;
  const char *text = nullptr;
  size_t length = 0;
  const char *data = reinterpret_cast<const char *>(description.data.data());
  ErrorRef error = xmlTextAsUtf8(data, description.data.size(), true, converted, &text, &length);
  if (error || text != data)
    fail("--tree needs a description in UTF-8");
  std::string xml(text, length);
  PXML document;
  if (document.ParseTextStrict(xml.c_str(), -1, kXmlStrictAll))
    return; // the check names the XML error
  std::set<std::string> aliases;
  for (const Entry &e : files)
    aliases.insert(e.alias);
  // Inserted from the last place on, so that the earlier offsets stay right.
  struct Insertion {
    size_t at;
    size_t erased;
    std::string text;
  };
  std::vector<Insertion> insertions;
  for (const Tree &tree : trees) {
    int set = -1;
    for (int i = document.FindTag("FileSet", -1); i >= 0 && set < 0; i = document.FindTag("FileSet", i)) {
      const char *name = document.GetAttribute(i, "Name");
      if (name && tree.set == name)
        set = i;
    }
    if (set < 0)
      fail("--tree names the file set \"" + tree.set + "\", which the description has no <FileSet Name=...> of");
    std::set<std::string> named;
    DynArray<int> children;
    document.GetChildren(set, children);
    for (int c = 0; c < children.count; ++c) {
      const XmlTag *child = document.tagAt(children.items[c]);
      if (!child->name || strcmp(child->name, "FN") != 0 || !child->text)
        continue;
      const char *own = document.GetAttribute(children.items[c], "Alias");
      char derived[kFileAliasLength + 1];
      deriveAlias(child->text, derived, sizeof derived);
      named.insert(own ? own : derived);
    }
    std::vector<std::string> paths;
    listTree(tree.folder, "", paths);
    std::string added;
    for (const std::string &path : paths) {
      if (!aliases.insert(path).second)
        fail("the alias \"" + path + "\" of --tree " + tree.folder + " is packed twice");
      files.push_back({path, baseName(path), false, readFile(tree.folder + "/" + path)});
      if (named.count(path))
        continue;
      size_t slash = path.rfind('/');
      std::string dest = tree.dest;
      if (slash != std::string::npos) {
        std::string folder = path.substr(0, slash);
        std::replace(folder.begin(), folder.end(), '/', '\\');
        dest += "\\" + folder;
      }
      added += "<FN Dest=\"" + xmlEscaped(dest) + "\" Alias=\"" + xmlEscaped(path) + "\">" +
               xmlEscaped(baseName(path)) + "</FN>";
    }
    // The end of the set's start tag: a quoted value may hold '>'.
    size_t at = static_cast<size_t>(document.tagAt(set)->offset);
    char quote = 0;
    while (at < xml.size() && (quote || xml[at] != '>')) {
      if (quote ? xml[at] == quote : (xml[at] == '"' || xml[at] == '\''))
        quote = quote ? 0 : xml[at];
      ++at;
    }
    if (at > 0 && at < xml.size() && xml[at - 1] == '/') {
      insertions.push_back({at - 1, 1, ">" + added + "</FileSet"});
    } else {
      size_t end = xml.find("</FileSet", at);
      if (end == std::string::npos)
        fail("the file set \"" + tree.set + "\" has no end tag");
      insertions.push_back({end, 0, added});
    }
  }
  std::sort(insertions.begin(), insertions.end(), [](const Insertion &a, const Insertion &b) { return a.at > b.at; });
  for (const Insertion &insertion : insertions)
    xml.replace(insertion.at, insertion.erased, insertion.text);
  description.data.assign(xml.begin(), xml.end());
}

// The description's check; true when it may be packed. Each finding goes to standard error.
bool checkPacked(const Entry &description, const std::string &path, const std::vector<Entry> &files,
                 const std::vector<Embedded> &embedded, bool strict) {
  std::vector<PackedFile> packed;
  for (const Entry &e : files)
    packed.push_back({e.alias, e.duplicate ? e.name : std::string()});
  for (const Embedded &e : embedded)
    packed.push_back({e.alias, std::string()});
  std::vector<DescriptionFinding> findings =
      checkDescription(reinterpret_cast<const char *>(description.data.data()), description.data.size(), &packed);
  int refused = 0;
  for (const DescriptionFinding &f : findings) {
    bool error = f.error || strict;
    refused += error ? 1 : 0;
    if (f.line > 0)
      fprintf(stderr, "%s:%d:%d: %s: %s\n", path.c_str(), f.line, f.column, error ? "error" : "warning",
              f.text.c_str());
    else
      fprintf(stderr, "%s: %s: %s\n", path.c_str(), error ? "error" : "warning", f.text.c_str());
  }
  if (refused)
    fprintf(stderr, "packer: %s: %d error%s: nothing written\n", path.c_str(), refused, refused == 1 ? "" : "s");
  return refused == 0;
}

Bytes generate(uint64_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint64_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Mostly text-like runs so that zlib has work but the data compresses.
    out[i] = static_cast<uint8_t>((state >> 24) % 7 == 0 ? (state >> 16) : 'a' + (i / 13 + seed) % 26);
  }
  return out;
}

int run(const std::vector<std::string> &args) {
  if (args.size() == 4 && args[0] == "--generate") {
    writeFile(args[1], generate(std::stoull(args[2]), static_cast<uint32_t>(std::stoul(args[3]))));
    return 0;
  }
  std::vector<Entry> description, files;
  std::vector<Embedded> embedded;
  std::vector<Tree> trees;
  std::vector<std::string> rules;
  std::string out, installer, overrideBlock, descriptionPath;
  int solidChunks = 0, level = 6;
  bool strict = false, check = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto next = [&]() -> const std::string & {
      if (i + 1 >= args.size())
        fail(a + " needs a value");
      return args[++i];
    };
    if (a == "--out") {
      out = next();
    } else if (a == "--description") {
      descriptionPath = next();
      description.push_back({"install.xml", baseName(descriptionPath), false, readFile(descriptionPath)});
    } else if (a == "--description-file" || a == "--file") {
      auto pair = splitPair(next(), a.c_str());
      (a == "--file" ? files : description)
          .push_back({pair.first, baseName(pair.second), false, readFile(pair.second)});
    } else if (a == "--file-list") {
      const std::string &path = next();
      std::string list = listText(readFile(path), path);
      std::string line;
      for (size_t at = 0; at <= list.size(); ++at) {
        char c = at < list.size() ? list[at] : '\n';
        if (c != '\n' && c != '\r') {
          line += c;
        } else if (!line.empty()) {
          auto pair = splitPair(line, a.c_str());
          files.push_back({pair.first, baseName(pair.second), false, readFile(pair.second)});
          line.clear();
        }
      }
    } else if (a == "--tree") {
      const std::string &value = next();
      size_t eq = value.find('=');
      size_t colon = value.find(':');
      if (eq == std::string::npos || colon == std::string::npos || colon == 0 || colon > eq)
        fail("--tree needs SET:DEST=FOLDER, got " + value);
      trees.push_back({value.substr(0, colon), value.substr(colon + 1, eq - colon - 1), value.substr(eq + 1)});
    } else if (a == "--duplicate") {
      auto pair = splitPair(next(), a.c_str());
      files.push_back({pair.first, pair.second, true, {}});
    } else if (a == "--embed") {
      auto pair = splitPair(next(), a.c_str());
      embedded.push_back({pair.first, pair.second});
    } else if (a == "--solid") {
      solidChunks = 4;
    } else if (a.rfind("--solid=", 0) == 0) {
      solidChunks = std::stoi(a.substr(8));
    } else if (a == "--level") {
      level = std::stoi(next());
    } else if (a == "--installer") {
      installer = next();
    } else if (a == "--override") {
      rules.push_back(next());
    } else if (a == "--override-block") {
      overrideBlock = next();
    } else if (a == "--strict") {
      strict = true;
    } else if (a == "--no-check") {
      check = false;
    } else {
      fail("unknown argument " + a);
    }
  }
  if (out.empty())
    fail("--out is required");
  if (description.empty() && files.empty())
    fail("nothing to pack");
  if (installer.empty() && (!rules.empty() || !overrideBlock.empty()))
    fail("--override needs --installer");
  Entry *primary = nullptr;
  for (Entry &e : description)
    if (e.alias == "install.xml")
      primary = &e;
  if (!trees.empty()) {
    if (!primary)
      fail("--tree needs --description");
    addTrees(trees, *primary, files);
  }
  if (check && primary &&
      !checkPacked(*primary, descriptionPath.empty() ? "install.xml" : descriptionPath, files, embedded, strict))
    return 1;
  Bytes exe;
  if (!installer.empty())
    exe = readFile(installer);
  std::vector<Bytes> payload = buildPayload(description, files, embedded, solidChunks, level);
  // Written under a working name, which takes the output's name once the file is whole.
  std::string working = out + ".packing";
  try {
    if (installer.empty())
      writePayload(working, payload);
    else
      writeInstaller(working, std::move(exe), payload, rules, overrideBlock);
  } catch (...) {
    _wremove(utf16(working).c_str());
    throw;
  }
  if (!MoveFileExW(utf16(working).c_str(), utf16(out).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    _wremove(utf16(working).c_str());
    fail("cannot put " + out + " in place");
  }
  return 0;
}

} // namespace

int main() {
  try {
    // The command line as UTF-16: main's arguments went through the ANSI code page.
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
      fail("the command line cannot be read");
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
      args.push_back(utf8(arguments[i]));
    LocalFree(arguments);
    return run(args);
  } catch (const std::exception &e) {
    fprintf(stderr, "packer: %s\n", e.what());
    return 1;
  }
}
