// Many files at once: each thread takes the next file until none is left. Standard error is one
// stream shared by all, so its lines (errors and the progress bar) are written under one lock.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace orbelle_cli {
namespace {

class Reporter
{
public:
    Reporter(std::size_t total, bool progress) : total_(total), progress_(progress) { draw(); }
    ~Reporter()
    {
        if (progress_)
            std::fputs("\r\033[K", stderr);
    }
    Reporter(const Reporter &) = delete;
    Reporter &operator=(const Reporter &) = delete;

    void failed(const std::string &name, const std::string &why)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (progress_)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "orbelle-bmp: %s: %s\n", name.c_str(), why.c_str());
        drawLocked();
    }

    void done()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        // A terminal redrawn some 20 times a second at most, and at the end.
        const auto now = std::chrono::steady_clock::now();
        if (done_ == total_ || now - drawn_ >= std::chrono::milliseconds(50))
            drawLocked();
    }

private:
    void draw()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        drawLocked();
    }
    void drawLocked()
    {
        if (!progress_)
            return;
        constexpr std::size_t kBar = 40;
        const std::size_t filled = total_ == 0 ? kBar : done_ * kBar / total_;
        const std::string bar = std::string(filled, '#') + std::string(kBar - filled, '.');
        std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
        std::fflush(stderr);
        drawn_ = std::chrono::steady_clock::now();
    }

    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool progress_;
    std::chrono::steady_clock::time_point drawn_{};
};

} // namespace

int convertAll(const std::vector<Job> &jobs, const ReadRequest &request, OutputKind kind, int threads,
               bool progress)
{
    Reporter reporter(jobs.size(), progress);
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            const Job &job = jobs[i];
            Picture picture;
            std::string why = readPicture(job.input, request, &picture);
            if (!why.empty()) {
                reporter.failed(job.input, why);
                ++failures;
            } else if (why = writePicture(job.output, kind, picture); !why.empty()) {
                reporter.failed(job.output, why);
                ++failures;
            }
            reporter.done();
        }
    };
    const std::size_t count = std::min<std::size_t>(std::max(threads, 1), jobs.size());
    if (count <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < count; ++t)
            pool.emplace_back(work);
        for (std::thread &t : pool)
            t.join();
    }
    return failures;
}

} // namespace orbelle_cli
