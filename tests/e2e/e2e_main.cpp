// orbelle_e2e_tests [gtest options] -- COMMAND...: checks the viewer that COMMAND starts, in a private Xvfb.
#include "viewer_fixture.h"
#include "xvfb_server.h"

#include <cstring>

namespace {
XvfbServer *server = nullptr;
std::vector<std::string> viewerCommand;
} // namespace

Display *E2eSetup::display() { return server->display(); }
const std::string &E2eSetup::displayName() { return server->name(); }
const std::vector<std::string> &E2eSetup::command() { return viewerCommand; }

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int i = 1;
    while (i < argc && std::strcmp(argv[i], "--") != 0)
        ++i;
    for (++i; i < argc; ++i)
        viewerCommand.emplace_back(argv[i]);
    if (viewerCommand.empty()) {
        std::fprintf(stderr, "usage: %s [gtest options] -- COMMAND...\n", argv[0]);
        return 2;
    }
    XvfbServer x;
    server = &x;
    return RUN_ALL_TESTS();
}
