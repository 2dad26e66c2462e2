// File services on POSIX: an exclusive flock stands for "shared for reading
// only", O_DSYNC for write-through, EWOULDBLOCK of the lock for "busy".
#include "platform/File.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// How often fileOpenLocked opens again when the file it locked was renamed or
// deleted in the meantime. Each round means another writer rotated the file
// between our open and our lock, so running out is treated as busy.
constexpr int kReopenRounds = 16;

// EBUSY and ETXTBSY are the only errors of unlink and rename that say "someone
// else has it now"; everything else (ENOENT, EACCES, EXDEV, ...) stays as it is.
int32_t fileStatusOf(int err) {
  return (err == EBUSY || err == ETXTBSY) ? FILE_BUSY : FILE_ERR;
}

// True when the open file fd is still the file found at path.
bool fileIsAt(int fd, const std::string& path) {
  struct stat held{};
  struct stat named{};
  if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0) {
    return false;
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The access ACL of an open file in the kernel's form: a version word, then
// entries of a tag, a permission and an id (little-endian).
constexpr size_t kAclHead = 4;
constexpr size_t kAclEntry = 8;
constexpr unsigned kAclVersion = 2;
constexpr unsigned kAclUser = 0x02;
constexpr unsigned kAclGroupObj = 0x04;
constexpr unsigned kAclGroup = 0x08;
constexpr unsigned kAclReadWrite = 0x06;

unsigned fileLe(const unsigned char* p, int bytes) {
  unsigned v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// With group permission bits set, the file is still private when they are an
// ACL's mask and the ACL lets no group and no account but this one in.
bool fileAclPrivate(int fd) {
  unsigned char acl[kAclHead + 32 * kAclEntry];
  ssize_t len = fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
  if (len < static_cast<ssize_t>(kAclHead) || fileLe(acl, 4) != kAclVersion) {
    return false;
  }
  for (size_t at = kAclHead; at + kAclEntry <= static_cast<size_t>(len); at += kAclEntry) {
    const unsigned tag = fileLe(acl + at, 2);
    const unsigned perm = fileLe(acl + at + 2, 2);
    const unsigned id = fileLe(acl + at + 4, 4);
    if ((perm & kAclReadWrite) == 0) continue;
    if (tag == kAclGroupObj || tag == kAclGroup) return false;
    if (tag == kAclUser && id != static_cast<unsigned>(geteuid())) return false;
  }
  return true;
}

}  // namespace

std::string fileNativePath(const char* name) {
  std::string path = name ? name : "";
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  return path;
}

int32_t fileOpenLocked(const char* name, FileHandle* fh) {
  fh->fd = -1;
  const std::string path = fileNativePath(name);
  for (int round = 0; round < kReopenRounds; ++round) {
    int fd;
    do {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_DSYNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return FILE_ERR;
    }
    int rc;
    do {
      rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      close(fd);
      return err == EWOULDBLOCK ? FILE_BUSY : FILE_ERR;
    }
    // A rotating writer renames the file while holding this lock. If that
    // happened between our open and our lock, fd names the predecessor now,
    // and an entry written there would land in the wrong file or, after the
    // next rotation, vanish: open the current file instead.
    if (fileIsAt(fd, path)) {
      fh->fd = fd;
      return FILE_OK;
    }
    close(fd);
  }
  return FILE_BUSY;
}

int32_t fileSeekEnd(FileHandle* fh) {
  if (fh->fd < 0 || lseek(fh->fd, 0, SEEK_END) < 0) {
    return FILE_ERR;
  }
  return FILE_OK;
}

int32_t fileWrite(FileHandle* fh, const void* data, size_t len) {
  if (fh->fd < 0) {
    return FILE_ERR;
  }
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = write(fh->fd, p, len);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return FILE_ERR;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return FILE_OK;
}

int32_t fileClose(FileHandle* fh) {
  if (fh->fd < 0) {
    return FILE_ERR;
  }
  const int fd = fh->fd;
  fh->fd = -1;
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  return close(fd) == 0 ? FILE_OK : FILE_ERR;
}

int32_t fileDelete(const char* name) {
  const std::string path = fileNativePath(name);
  if (unlink(path.c_str()) == 0) {
    return FILE_OK;
  }
  return fileStatusOf(errno);
}

int32_t fileRename(const char* from, const char* to) {
  const std::string src = fileNativePath(from);
  const std::string dst = fileNativePath(to);
  if (rename(src.c_str(), dst.c_str()) == 0) {
    return FILE_OK;
  }
  return fileStatusOf(errno);
}

void fileSleepMs(int32_t ms) {
  if (ms <= 0) {
    return;
  }
  struct timespec left{};
  left.tv_sec = ms / 1000;
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int32_t fileCreatePrivate(const char* path, const void* data, size_t len, std::string* created) {
  std::string temp = fileNativePath(path) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    return FILE_ERR;
  }
  // mkstemp makes 0600 already; fchmod keeps it so when the umask is odd.
  FileHandle fh{fd};
  bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && fileWrite(&fh, data, len) == FILE_OK &&
                 fsync(fd) == 0;
  if (fileClose(&fh) != FILE_OK || !written) {
    unlink(temp.c_str());
    return FILE_ERR;
  }
  *created = temp;
  return FILE_OK;
}

void fileSyncFolder(const char* path) {
  const std::string native = fileNativePath(path);
  const size_t slash = native.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int32_t fileReplaceWhole(const char* path, const void* data, size_t len, int32_t* err) {
  *err = -1;
  const std::string target = fileNativePath(path);
  std::string temp;
  int fd = -1;
  for (unsigned n = 0; n < 100 && fd < 0; ++n) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), n);
    temp = target + suffix;
    do {
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) {
      *err = errno;
      return FILE_ERR;
    }
  }
  if (fd < 0) {
    *err = EEXIST;
    return FILE_ERR;
  }
  FileHandle fh{fd};
  int failed = 0;
  if (fileWrite(&fh, data, len) != FILE_OK || fsync(fd) != 0) failed = errno;
  if (fileClose(&fh) != FILE_OK && failed == 0) failed = errno;
  if (failed == 0 && rename(temp.c_str(), target.c_str()) != 0) failed = errno;
  if (failed != 0) {
    unlink(temp.c_str());
    *err = failed;
    return FILE_ERR;
  }
  fileSyncFolder(path);
  *err = 0;
  return FILE_OK;
}

int32_t fileReadPrivate(const char* name, char* data, size_t size) {
  if (size == 0) {
    return FILE_ERR;
  }
  data[0] = '\0';
  const std::string path = fileNativePath(name);
  // O_NONBLOCK: a FIFO put in the file's place must not hold the caller.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ELOOP ? FILE_NOT_PRIVATE : FILE_ERR;
  }
  struct stat st{};
  int32_t status = FILE_OK;
  if (fstat(fd, &st) != 0) {
    status = FILE_ERR;
  } else if (!S_ISREG(st.st_mode) || (st.st_mode & S_IRWXO) != 0 ||
             ((st.st_mode & S_IRWXG) != 0 && !fileAclPrivate(fd))) {
    status = FILE_NOT_PRIVATE;
  }
  size_t n = 0;
  while (status == FILE_OK && n + 1 < size) {
    ssize_t got = read(fd, data + n, size - 1 - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) status = FILE_ERR;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  close(fd);
  if (status != FILE_OK) {
    n = 0;
  }
  data[n] = '\0';
  return status;
}
