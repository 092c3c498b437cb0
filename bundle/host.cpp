// orbelle-host BUNDLE [args]: runs the bundle's main with the GL libraries this host was
// linked with already loaded for the whole process.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUNDLE [args]\n", argv[0]);
        return 2;
    }
    void *bundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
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
