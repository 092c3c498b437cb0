#include "xvfb_server.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        // Its complaints about displays already taken are noise; a failure shows as no number.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The server goes when its parent goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // -displayfd makes the server take a free display number and write it to the pipe.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    // A window can go between finding it and reading it back; that is a test's failure to
    // report, not a reason for Xlib to end the whole run.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    if (display_ == nullptr)
        throw std::runtime_error("cannot connect to Xvfb on " + name_);
}

XvfbServer::~XvfbServer()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
