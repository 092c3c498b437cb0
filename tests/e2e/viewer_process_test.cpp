// The harness's own child processes: ending them must never hang, however early it comes.
#include "viewer_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Starts and ends processes at once, many times, in a child of the test; whether it finished.
bool endsEveryProcessWithin(const std::string &workdir, double seconds)
{
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < 50; ++i) {
            // Without a group by the time it is ended, this would be waited for, for 30 seconds.
            const ViewerProcess process({"sleep", "30"}, workdir, E2eSetup::displayName());
        }
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ViewerProcessTest, EndsAProcessRightAfterStartingIt)
{
    char pattern[] = "/tmp/orbelle-process-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    EXPECT_TRUE(endsEveryProcessWithin(pattern, 20));
    std::filesystem::remove_all(pattern);
}

} // namespace
