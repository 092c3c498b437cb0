#include "replace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orbelle {
namespace replacing {
namespace {

#ifdef _WIN32
bool namesSomethingElse(const char *path)
{
    struct _stat64 st;
    return _stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG;
}
int createNew(const char *name)
{
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
std::FILE *streamOf(int fd) { return _fdopen(fd, "wb"); }
void closeDescriptor(int fd) { _close(fd); }
unsigned long processId() { return static_cast<unsigned long>(_getpid()); }
bool toDisk(std::FILE *f) { return _commit(_fileno(f)) == 0; }
// rename refuses a name that is taken on Windows; this one replaces it in one step.
bool renameOver(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
bool namesSomethingElse(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}
// Mode 0666 less the umask, as fopen would make it; O_NOCTTY in case the name is a terminal's.
int createNew(const char *name)
{
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    return open(name, flags, 0666);
}
std::FILE *streamOf(int fd) { return fdopen(fd, "wb"); }
void closeDescriptor(int fd) { close(fd); }
unsigned long processId() { return static_cast<unsigned long>(getpid()); }
bool toDisk(std::FILE *f) { return fsync(fileno(f)) == 0; }
bool renameOver(const char *from, const char *to) { return std::rename(from, to) == 0; }
#endif

// A name no other writer is likely to pick at the same time: from the time, the process and the
// stack (another thread's is elsewhere); a taken one is tried again with the next.
void nameAfter(const char *path, std::uint64_t seed, char *name)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz012345";
    static const char suffix[] = ".tmp"; // its null too
    char *at = name;
    for (const char *p = path; *p != '\0'; ++p)
        *at++ = *p;
    *at++ = '.';
    for (int i = 0; i < 12; ++i, seed >>= 5)
        *at++ = digits[seed & 31];
    for (const char c : suffix)
        *at++ = c;
}

} // namespace
} // namespace replacing

Making makeFileBeside(const char *path, NewFile *file)
{
    if (*path == '\0')
        return Making::cannotMake; // names nothing, as for fopen
    if (replacing::namesSomethingElse(path))
        return Making::notAFile;
    auto *name = static_cast<char *>(std::malloc(std::strlen(path) + 18));
    if (name == nullptr)
        return Making::noMemory;
    const auto local = reinterpret_cast<std::uintptr_t>(&name);
    std::uint64_t seed = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15u ^
                         std::uint64_t{replacing::processId()} << 40 ^ local;
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        replacing::nameAfter(path, seed >> 4, name);
        const int fd = replacing::createNew(name);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        std::FILE *f = replacing::streamOf(fd);
        if (f == nullptr) {
            replacing::closeDescriptor(fd);
            std::remove(name);
            break;
        }
        *file = {f, name};
        return Making::made;
    }
    std::free(name);
    return Making::cannotMake;
}

bool replaceWith(NewFile *file, const char *path)
{
    bool done =
        std::fflush(file->stream) == 0 && std::ferror(file->stream) == 0 && replacing::toDisk(file->stream);
    done = std::fclose(file->stream) == 0 && done;
    done = done && replacing::renameOver(file->name, path);
    if (!done)
        std::remove(file->name);
    std::free(file->name);
    *file = {};
    return done;
}

void discard(NewFile *file)
{
    std::fclose(file->stream);
    std::remove(file->name);
    std::free(file->name);
    *file = {};
}

} // namespace orbelle
