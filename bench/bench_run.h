// What every benchmark shares: the smoke run, and failures that say what failed.
//
// With ORBELLE_BENCH_SMOKE=1 in the environment a benchmark takes each figure once, on small
// pictures, so that the test command sees it run to its end; its figures then mean nothing.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

inline bool smokeRun()
{
    const char *value = std::getenv("ORBELLE_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The full figure, or the smoke run's.
template <typename T> T fullOrSmoke(T full, T smoke) { return smokeRun() ? smoke : full; }

// Ends the benchmark with what failed and, where the C library set one, why.
[[noreturn]] inline void fail(const std::string &what)
{
    const int error = errno;
    std::fprintf(stderr, "%s: %s failed%s%s\n", program_invocation_short_name, what.c_str(),
                 error ? ": " : "", error ? std::strerror(error) : "");
    std::exit(1);
}

// A folder of the benchmark's own inside base, so that runs side by side never meet in their
// files; removed, with what is left in it, when the benchmark ends normally.
class ScratchDir
{
public:
    explicit ScratchDir(const std::string &base)
    {
        std::string pattern = base + "/orbelle-bench.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            fail("making a folder in " + base);
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error)
            std::fprintf(stderr, "%s: could not remove %s: %s\n", program_invocation_short_name,
                         path_.c_str(), error.message().c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};
