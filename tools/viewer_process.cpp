#include "viewer_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ViewerProcess::ViewerProcess(const std::vector<std::string> &command, const std::string &workdir,
                             const std::string &xDisplay, const std::vector<std::string> &env)
    : outputPath_(workdir + "/stdout.txt")
{
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A group of its own, so that whatever it starts (Wine starts several) ends with it;
        // output to files, so that nothing it leaves behind holds the test runner's pipes.
        setpgid(0, 0);
        const int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((workdir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(workdir.c_str()) != 0)
            _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("DISPLAY", xDisplay.c_str(), 1);
        for (const std::string &setting : env)
            putenv(const_cast<char *>(setting.c_str()));
        std::vector<char *> argv;
        argv.reserve(command.size() + 1);
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
}

ViewerProcess::~ViewerProcess()
{
    kill(-pid_, SIGKILL);
    if (running())
        waitpid(pid_, nullptr, 0);
}

bool ViewerProcess::running()
{
    if (status_ >= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int ViewerProcess::wait(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status_;
}

std::string ViewerProcess::output() const
{
    std::ifstream file(outputPath_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::string s = text.str();
    std::string lf;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            lf += s[i];
    return lf;
}
