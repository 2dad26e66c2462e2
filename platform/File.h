// File services for the message log: locked, write-through appends, delete and rename, telling "busy" apart;
// and whole-file replacement for files that others read while the job runs.
//
// File names are given as the job writes them, with backslashes as path
// separators (".\Msg\SeqChkRun.Txt"); every function here converts them with
// fileNativePath first. A file is "busy" while another writer holds it: then
// the caller waits (fileSleepMs) and tries again. Every other failure is final
// for that call. One backend file per platform: FilePosix.cpp, FileWin.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum FileStatus : int32_t {
  FILE_OK = 0,
  FILE_BUSY = 1,  // another writer holds the file for the moment; worth another try
  FILE_ERR = 2,   // any other failure (missing folder, no permission, disk full, ...)
  FILE_NOT_PRIVATE = 3  // fileReadPrivate only: no regular file, or other accounts may use it
};

// An open file; fd is -1 when closed (on Windows a C runtime descriptor that
// owns the file's handle).
struct FileHandle {
  int fd;
};

// Returns name in the platform's own form. POSIX: every backslash turned into
// "/", so the job's Windows-style relative names work there. Windows: the name
// as it is. All other characters are kept as they are.
std::string fileNativePath(const char* name);

// Opens name for reading and writing, creating it when missing, with
// write-through (each fileWrite is on disk when it returns), and takes the
// exclusive writer's lock without waiting: others may still read it, but no
// other writer gets it until fileClose. On FILE_OK fh holds the locked file,
// and that file is the one at name at the moment the lock was taken (a file
// renamed away while we waited for it is never handed out). FILE_BUSY when
// another writer holds the lock; FILE_ERR otherwise. fh->fd is -1 on failure.
int32_t fileOpenLocked(const char* name, FileHandle* fh);

// Moves the position of an open file to its end. FILE_OK or FILE_ERR.
int32_t fileSeekEnd(FileHandle* fh);

// Writes all len bytes at the current position (len 0 writes nothing).
// FILE_OK when every byte is written through; FILE_ERR otherwise, possibly
// after writing part of them.
int32_t fileWrite(FileHandle* fh, const void* data, size_t len);

// Closes the file and releases its lock; fh->fd is -1 afterwards, whatever the
// result. FILE_OK or FILE_ERR (a closed handle gives FILE_ERR).
int32_t fileClose(FileHandle* fh);

// Deletes the file name. FILE_OK, FILE_BUSY, or FILE_ERR (also for a missing file).
int32_t fileDelete(const char* name);

// Renames from to to, replacing a file to when it exists. FILE_OK, FILE_BUSY
// or FILE_ERR (also for a missing from).
int32_t fileRename(const char* from, const char* to);

// Sleeps for ms milliseconds (0 or less returns at once).
void fileSleepMs(int32_t ms);

// Creates a file of a new name in the folder of path (path followed by a
// suffix), readable and writable by its owner only whatever the umask or the
// folder's inherited permissions, writes the len bytes of data through to
// disk and closes it. FILE_OK and the new file's name in *created; FILE_ERR
// otherwise, and no such file is left behind.
int32_t fileCreatePrivate(const char* path, const void* data, size_t len, std::string* created);

// Makes a rename into the folder of path durable (the folder itself is
// flushed where the platform needs it).
void fileSyncFolder(const char* path);

// Replaces the file path by the len bytes of data as a whole: writes them
// through to disk into a new file in path's folder (path followed by a
// suffix, so a reader that takes only names ending like path never sees it),
// with the permissions any new file of the folder gets (readable by others as
// the umask or the folder's inherited access list allow), then renames it
// over path. A reader sees the old file or the new one, never part of one.
// FILE_OK; FILE_ERR and in *err the system's error number of the step that
// failed (errno on POSIX, GetLastError on Windows; -1 when none is known),
// and the new file removed.
int32_t fileReplaceWhole(const char* path, const void* data, size_t len, int32_t* err);

// Reads the start of a secret's file name into data (at most size - 1 bytes,
// zero-terminated; the rest of a longer file is not read). The file must be a
// regular file of its own name (not a link) that no account but the reading
// one and the file's owner may read or write: POSIX: no permission for others,
// none for the group, and in an access ACL no entry for another account or a
// group (a mask shows in the group bits; systemd's credentials carry one).
// Windows: a regular file. FILE_OK; FILE_NOT_PRIVATE when the file is there
// but fails that test (nothing is read); FILE_ERR when it cannot be opened or
// read. data is empty on any failure.
int32_t fileReadPrivate(const char* name, char* data, size_t size);
