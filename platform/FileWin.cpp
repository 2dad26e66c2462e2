// File services on Windows: a share mode of reading only stands for the
// writer's lock, FILE_FLAG_WRITE_THROUGH for write-through, and the three
// errors that another process's handle causes (access denied, sharing
// violation, sharing buffer exceeded) for "busy".
//
// The log file is opened with delete sharing as well, so that the writer
// holding it can rename it to its predecessor (the rotation runs while the
// file is held); other writers still cannot open it, and a reader that holds
// it without delete sharing makes the rename busy until it lets go.
#include "platform/File.h"

#include <cstdio>

// windows.h first: the other Windows headers build on its definitions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sddl.h>

namespace {

// The conditions under which another process holds the file for a moment.
int32_t fileStatusOf(DWORD err) {
  return (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION ||
          err == ERROR_SHARING_BUFFER_EXCEEDED)
             ? FILE_BUSY
             : FILE_ERR;
}

HANDLE fileHandleOf(const FileHandle* fh) {
  return fh->fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fh->fd));
}

// Wraps h in a C runtime descriptor that closes it with _close.
int32_t fileAdopt(HANDLE h, FileHandle* fh) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return FILE_ERR;
  }
  fh->fd = fd;
  return FILE_OK;
}

}  // namespace

std::string fileNativePath(const char* name) {
  return name ? name : "";
}

int32_t fileOpenLocked(const char* name, FileHandle* fh) {
  fh->fd = -1;
  const std::string path = fileNativePath(name);
  // OPEN_ALWAYS creates a missing file; an existing one sets
  // ERROR_ALREADY_EXISTS, which is a success here.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return fileStatusOf(GetLastError());
  }
  return fileAdopt(h, fh);
}

int32_t fileSeekEnd(FileHandle* fh) {
  HANDLE h = fileHandleOf(fh);
  LARGE_INTEGER zero{};
  if (h == INVALID_HANDLE_VALUE || SetFilePointerEx(h, zero, nullptr, FILE_END) == 0) {
    return FILE_ERR;
  }
  return FILE_OK;
}

int32_t fileWrite(FileHandle* fh, const void* data, size_t len) {
  HANDLE h = fileHandleOf(fh);
  if (h == INVALID_HANDLE_VALUE) {
    return FILE_ERR;
  }
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD n = 0;
    if (WriteFile(h, p, chunk, &n, nullptr) == 0 || n == 0) {
      return FILE_ERR;
    }
    p += n;
    len -= n;
  }
  return FILE_OK;
}

int32_t fileClose(FileHandle* fh) {
  if (fh->fd < 0) {
    return FILE_ERR;
  }
  const int fd = fh->fd;
  fh->fd = -1;
  return _close(fd) == 0 ? FILE_OK : FILE_ERR;
}

int32_t fileDelete(const char* name) {
  const std::string path = fileNativePath(name);
  if (DeleteFileA(path.c_str()) != 0) {
    return FILE_OK;
  }
  return fileStatusOf(GetLastError());
}

int32_t fileRename(const char* from, const char* to) {
  const std::string src = fileNativePath(from);
  const std::string dst = fileNativePath(to);
  if (MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return FILE_OK;
  }
  return fileStatusOf(GetLastError());
}

void fileSleepMs(int32_t ms) {
  if (ms > 0) {
    Sleep(static_cast<DWORD>(ms));
  }
}

namespace {

// The security descriptor of a private file: a protected access list (nothing
// inherited from the folder) with one entry, full access for the account the
// process runs as. Null when it cannot be made; free it with LocalFree.
PSECURITY_DESCRIPTOR fileOwnerOnly() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
    return nullptr;
  }
  alignas(TOKEN_USER) unsigned char buf[512];
  DWORD len = 0;
  const BOOL have = GetTokenInformation(token, TokenUser, buf, sizeof buf, &len);
  CloseHandle(token);
  char* sid = nullptr;
  if (have == 0 || ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid) == 0) {
    return nullptr;
  }
  const std::string sddl = std::string("D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr) == 0) {
    return nullptr;
  }
  return sd;
}

}  // namespace

int32_t fileCreatePrivate(const char* path, const void* data, size_t len, std::string* created) {
  PSECURITY_DESCRIPTOR sd = fileOwnerOnly();
  if (sd == nullptr) {
    return FILE_ERR;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const std::string base = fileNativePath(path);
  int32_t status = FILE_ERR;
  for (unsigned n = 0; n < 100 && status == FILE_ERR; ++n) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%lu.%u", GetCurrentProcessId(), n);
    const std::string temp = base + suffix;
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      break;
    }
    FileHandle fh{-1};
    if (fileAdopt(h, &fh) != FILE_OK) {
      DeleteFileA(temp.c_str());
      break;
    }
    const bool written = fileWrite(&fh, data, len) == FILE_OK && FlushFileBuffers(fileHandleOf(&fh)) != 0;
    if (fileClose(&fh) != FILE_OK || !written) {
      DeleteFileA(temp.c_str());
      break;
    }
    *created = temp;
    status = FILE_OK;
  }
  LocalFree(sd);
  return status;
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH returns only once the rename is on
// disk; the folder needs nothing more.
void fileSyncFolder(const char*) {}

int32_t fileReplaceWhole(const char* path, const void* data, size_t len, int32_t* err) {
  *err = -1;
  const std::string target = fileNativePath(path);
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned n = 0; n < 100 && h == INVALID_HANDLE_VALUE; ++n) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%lu.%u.tmp", GetCurrentProcessId(), n);
    temp = target + suffix;
    // No security attributes: the file takes the folder's inherited access
    // list, as any file made there does.
    h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      *err = static_cast<int32_t>(GetLastError());
      return FILE_ERR;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    *err = ERROR_FILE_EXISTS;
    return FILE_ERR;
  }
  FileHandle fh{-1};
  if (fileAdopt(h, &fh) != FILE_OK) {
    DeleteFileA(temp.c_str());
    return FILE_ERR;
  }
  DWORD failed = 0;
  if (fileWrite(&fh, data, len) != FILE_OK || FlushFileBuffers(fileHandleOf(&fh)) == 0) {
    failed = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
  }
  if (fileClose(&fh) != FILE_OK && failed == 0) failed = ERROR_WRITE_FAULT;
  // A reader holding the old file without delete sharing makes the rename
  // busy for a moment: a few tries.
  for (int i = 0; failed == 0 && i < 10; ++i) {
    if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) break;
    const DWORD e = GetLastError();
    if (fileStatusOf(e) != FILE_BUSY || i == 9) failed = e;
    else Sleep(100);
  }
  if (failed != 0) {
    DeleteFileA(temp.c_str());
    *err = static_cast<int32_t>(failed);
    return FILE_ERR;
  }
  *err = 0;
  return FILE_OK;
}

// Windows has no credential folder of a service manager; the file's access
// list is the installation's business (seqchk-ini writes its files owner-only).
int32_t fileReadPrivate(const char* name, char* data, size_t size) {
  if (size == 0) {
    return FILE_ERR;
  }
  data[0] = '\0';
  const std::string path = fileNativePath(name);
  const DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    return FILE_ERR;
  }
  if ((attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return FILE_NOT_PRIVATE;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return FILE_ERR;
  }
  const size_t n = std::fread(data, 1, size - 1, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  data[failed ? 0 : n] = '\0';
  return failed ? FILE_ERR : FILE_OK;
}
