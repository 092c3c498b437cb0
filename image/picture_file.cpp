#include "picture_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orbelle {

namespace {

#ifdef _WIN32
// Windows has no FIFOs a name in the working directory can stand for, so opening cannot wait.
int openDescriptor(const char *fn) { return _open(fn, _O_RDONLY | _O_BINARY); }
bool regularFileLength(int fd, std::uint64_t *length)
{
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    *length = static_cast<std::uint64_t>(st.st_size);
    return true;
}
bool namesSomethingElse(const char *fn)
{
    struct _stat64 st;
    return _stat64(fn, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG;
}
#else
// O_NONBLOCK: opening a FIFO for reading otherwise waits until something opens it for writing.
// O_NOCTTY: a terminal must not become the program's controlling terminal by being opened.
// O_CLOEXEC: a program the caller starts does not inherit the reader's file.
int openDescriptor(const char *fn) { return open(fn, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }
bool regularFileLength(int fd, std::uint64_t *length)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *length = static_cast<std::uint64_t>(st.st_size);
    return true;
}
// Whether fn, which would not open, is there but not a file: open refuses a socket (ENXIO) and
// some devices outright.
bool namesSomethingElse(const char *fn)
{
    struct stat st;
    return stat(fn, &st) == 0 && !S_ISREG(st.st_mode);
}
// Reads of a regular file wait for the disk as any read does, whatever O_NONBLOCK says; where a
// file system takes the flag at its word all the same, it goes once a read has said so. 1: it was
// there and has gone; 0: it was not there; -1: it cannot go.
int clearNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1)
        return -1;
    if ((flags & O_NONBLOCK) == 0)
        return 0;
    return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? -1 : 1;
}
#endif

} // namespace

Opening openPictureFile(const char *fn, int *fd, std::uint64_t *length)
{
    const int opened = openDescriptor(fn);
    if (opened < 0)
        return namesSomethingElse(fn) ? Opening::notARegularFile : Opening::cannotOpen;
    if (!regularFileLength(opened, length)) {
        closeDescriptor(opened);
        return Opening::notARegularFile;
    }
    *fd = opened;
    return Opening::regularFile;
}

#ifdef _WIN32
// No pread: a seek, then a read of at most INT_MAX bytes.
long long readAt(int fd, void *buffer, std::size_t size, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(LLONG_MAX) ||
        _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return -1;
    return _read(fd, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}
std::FILE *streamOfFile(int fd) { return _fdopen(fd, "rb"); }
void closeDescriptor(int fd) { _close(fd); }
#else
long long readAt(int fd, void *buffer, std::size_t size, std::uint64_t offset)
{
    // off_t is 64-bit on every build: the project compiles with _FILE_OFFSET_BITS=64.
    static_assert(sizeof(off_t) == 8, "file offsets are 64-bit");
    if (offset > static_cast<std::uint64_t>(LLONG_MAX))
        return -1;
    const auto most = static_cast<std::size_t>(SSIZE_MAX);
    for (;;) {
        const ssize_t n = pread(fd, buffer, size < most ? size : most, static_cast<off_t>(offset));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || clearNonBlocking(fd) != 1)
            return -1;
    }
}
// A caller reading the stream waits for the disk as a stream's reads do.
std::FILE *streamOfFile(int fd) { return clearNonBlocking(fd) == -1 ? nullptr : fdopen(fd, "rb"); }
void closeDescriptor(int fd) { close(fd); }
#endif

} // namespace orbelle
