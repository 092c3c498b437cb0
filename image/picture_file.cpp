#include "picture_file.h"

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
bool isRegularFile(int fd)
{
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}
bool namesSomethingElse(const char *fn)
{
    struct _stat64 st;
    return _stat64(fn, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG;
}
FILE *streamOf(int fd) { return _fdopen(fd, "rb"); }
void closeDescriptor(int fd) { _close(fd); }
#else
// O_NONBLOCK: opening a FIFO for reading otherwise waits until something opens it for writing.
// O_NOCTTY: a terminal must not become the program's controlling terminal by being opened.
int openDescriptor(const char *fn) { return open(fn, O_RDONLY | O_NONBLOCK | O_NOCTTY); }
bool isRegularFile(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
// Whether fn, which would not open, is there but not a file: open refuses a socket (ENXIO) and
// some devices outright.
bool namesSomethingElse(const char *fn)
{
    struct stat st;
    return stat(fn, &st) == 0 && !S_ISREG(st.st_mode);
}
// Reads of a regular file then wait for the disk as any read does.
FILE *streamOf(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        return nullptr;
    return fdopen(fd, "rb");
}
void closeDescriptor(int fd) { close(fd); }
#endif

} // namespace

Opening openPictureFile(const char *fn, FILE **f)
{
    const int fd = openDescriptor(fn);
    if (fd < 0)
        return namesSomethingElse(fn) ? Opening::notARegularFile : Opening::cannotOpen;
    if (!isRegularFile(fd)) {
        closeDescriptor(fd);
        return Opening::notARegularFile;
    }
    *f = streamOf(fd);
    if (*f == nullptr) {
        closeDescriptor(fd);
        return Opening::cannotOpen;
    }
    return Opening::regularFile;
}

} // namespace orbelle
