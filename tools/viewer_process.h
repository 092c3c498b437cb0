// A viewer run as a child process in its own working directory.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ViewerProcess
{
public:
    // Runs command (the program and its leading arguments, such as a launcher) in workdir, with
    // DISPLAY set to xDisplay and the extra NAME=value settings in env.
    ViewerProcess(const std::vector<std::string> &command, const std::string &workdir,
                  const std::string &xDisplay, const std::vector<std::string> &env = {});
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess &) = delete;
    ViewerProcess &operator=(const ViewerProcess &) = delete;

    bool running();
    // Waits up to seconds for the process to end; its exit status, or -1 if it did not end
    // (or ended by a signal, which is reported as 128 + the signal).
    int wait(double seconds);
    // What the process wrote on standard output so far, with CRLF line ends made LF.
    std::string output() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outputPath_;
};
