// orbelle-host BUNDLE [args]: runs the bundle's main with the GL libraries this host was linked
// with already loaded for the whole process. BUNDLE is the module itself or a Mac bundle
// directory, NAME.bundle, which holds it as Contents/MacOS/NAME.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// The module a path names: a directory stands for the executable inside it. Plain C strings:
// the host links only the C library.
const char *modulePath(const char *path)
{
    struct stat status = {};
    if (stat(path, &status) != 0 || !S_ISDIR(status.st_mode))
        return path;
    // Resolved first, so that "." and a trailing slash still give the bundle's name.
    char directory[PATH_MAX];
    if (realpath(path, directory) == nullptr)
        return path;
    const char *name = std::strrchr(directory, '/') + 1;
    std::size_t nameLength = std::strlen(name);
    const char suffix[] = ".bundle";
    const std::size_t suffixLength = sizeof suffix - 1;
    if (nameLength > suffixLength && std::strcmp(name + nameLength - suffixLength, suffix) == 0)
        nameLength -= suffixLength;
    // The directory and its name are each at most PATH_MAX long: this always fits.
    const char inside[] = "/Contents/MacOS/";
    static char module[std::size_t{PATH_MAX} * 2 + sizeof inside];
    std::snprintf(module, sizeof module, "%s%s%.*s", directory, inside, static_cast<int>(nameLength), name);
    return module;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUNDLE [args]\n", argv[0]);
        return 2;
    }
    void *bundle = dlopen(modulePath(argv[1]), RTLD_NOW | RTLD_LOCAL);
    if (bundle == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        return 1;
    }
    using Entry = int (*)(int, char **);
    const Entry entry = reinterpret_cast<Entry>(dlsym(bundle, "main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: %s has no main\n", argv[0], argv[1]);
        return 1;
    }
    // The bundle sees itself as the program: its argv[0] is the bundle's path.
    return entry(argc - 1, argv + 1);
}
