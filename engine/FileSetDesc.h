#pragma once

// One file set of the description.
struct FileSetDesc {
  char name[200];
  char description[1024];
  char condition[512];
};

// One file of a file set.
struct FileDesc {
  int fileSetIndex;
  char destination[1560];
  char alias[260];
  char name[260];
  int size;
  unsigned char expandVarsInFile;
  unsigned char executable;
  unsigned char okIfMissing;
  unsigned char stripExeExt;
  unsigned char backupExisting;
  unsigned char logMask;
  char condition[512];
};
