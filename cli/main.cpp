// orbelle-bmp: what a BMP file's headers say, and BMP files, icons and cursors converted to PNG,
// BMP, PAM or PPM, one or many at once, with Orbelle's decoder and writer. Exit status: 0, 1 when a file
// failed, 2 on a usage error.
#include "batch.h"
#include "info.h"
#include "picture.h"

#include <orbelle/bmp.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace orbelle_cli;

constexpr int kUsageError = 2;

const char kHelp[] = R"(Usage: orbelle-bmp info FILE...
       orbelle-bmp convert [OPTION]... IN OUT
       orbelle-bmp convert [OPTION]... -o DIR IN...
       orbelle-bmp --help | --version

info: what the headers of each BMP file say, one block a file (and the entries
of an icon or cursor).
convert: IN (a BMP, ICO, CUR or PNG file) written as OUT, whose extension names
its format (.png, .bmp, .pam or .ppm); with -o, each IN written as
DIR/NAME.EXT, NAME its name without its extension. A FILE or IN of - is
standard input, read to its end.

Options of convert:
  --size WxH         shrink to exactly W x H pixels (each one the exact average
                     of the area it covers)
  --fit WxH          shrink to fit within W x H, keeping the aspect ratio; a
                     picture that fits already is kept as it is
  --format rgb|rgba  the channels written (default: rgba where the picture has
                     alpha, rgb otherwise); PPM holds rgb only
  --alpha never|always|any  whether the fourth byte of plain 32-bit pixels is
                     alpha (default any: where any pixel sets it)
  --entry N          the entry N (0 first) of an icon or cursor (default: the
                     largest)
  -o, --output-dir DIR  write every IN into DIR (made if missing)
  --to png|bmp|pam|ppm  with -o, the format and extension of the files
                     (default png)
  -j, --jobs N       with -o, convert N files at once (default: one per core)

A progress bar goes to standard error when it is a terminal. Exit status: 0 when
every file was converted, 1 when any failed, 2 on a usage error.
)";

// Says what is wrong with the command line, printf-style, and gives the usage error's status.
__attribute__((format(printf, 1, 2))) int usageError(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("orbelle-bmp: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\nTry 'orbelle-bmp --help'.\n", stderr);
    return kUsageError;
}

bool parsePositive(const std::string &text, int *value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return *value > 0;
}

bool parseSize(const std::string &text, int *width, int *height)
{
    const std::size_t x = text.find_first_of("xX");
    return x != std::string::npos && parsePositive(text.substr(0, x), width) &&
           parsePositive(text.substr(x + 1), height);
}

void onSignal(int signal)
{
    removeTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int info(const std::vector<std::string> &files)
{
    if (files.empty())
        return usageError("info: no file named");
    bool allRead = true;
    for (std::size_t i = 0; i < files.size(); ++i)
        allRead = printInfo(files[i], i == 0) && allRead;
    return allRead ? EXIT_SUCCESS : EXIT_FAILURE;
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int convert(const std::vector<std::string> &args)
{
    ReadRequest request;
    std::string outputDir, to;
    bool sized = false, fitted = false, haveDir = false;
    unsigned cores = std::thread::hardware_concurrency();
    int threads = cores == 0 ? 1 : static_cast<int>(cores);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        const bool longOption = arg.rfind("--", 0) == 0 && arg.size() > 2;
        if (longOption && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        } else if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && (arg[1] == 'j' || arg[1] == 'o')) {
            value = arg.substr(2);
            arg = arg.substr(0, 2);
        }
        static const std::set<std::string> kValued = {"--size",  "--fit", "--format",     "--alpha",
                                                      "--entry", "-o",    "--output-dir", "--to",
                                                      "-j",      "--jobs"};
        const bool takesValue = kValued.count(arg) != 0;
        if (takesValue && value.empty()) {
            if (i + 1 == args.size())
                return usageError("convert: %s needs a value", arg.c_str());
            value = args[++i];
        }
        if (arg == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg == "--size" || arg == "--fit") {
            if (!parseSize(value, &request.width, &request.height))
                return usageError("convert: %s takes WIDTHxHEIGHT, not '%s'", arg.c_str(), value.c_str());
            (arg == "--size" ? sized : fitted) = true;
        } else if (arg == "--format") {
            if (value != "rgb" && value != "rgba")
                return usageError("convert: --format takes rgb or rgba, not '%s'", value.c_str());
            request.channels = value == "rgb" ? Channels::rgb : Channels::rgba;
        } else if (arg == "-o" || arg == "--output-dir") {
            outputDir = value;
            haveDir = true;
        } else if (arg == "--to") {
            to = value;
        } else if (arg == "--alpha") {
            if (value == "never")
                request.alphaRule = ORBELLE_BMP_ALPHA_NEVER;
            else if (value == "always")
                request.alphaRule = ORBELLE_BMP_ALPHA_ALWAYS;
            else if (value == "any")
                request.alphaRule = ORBELLE_BMP_ALPHA_IF_ANY;
            else
                return usageError("convert: --alpha takes never, always or any, not '%s'", value.c_str());
        } else if (arg == "--entry") {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                value.size() > 5)
                return usageError("convert: --entry takes an entry's number, 0 first, not '%s'",
                                  value.c_str());
            request.entry = std::stoi(value);
        } else if (arg == "-j" || arg == "--jobs") {
            if (!parsePositive(value, &threads))
                return usageError("convert: %s takes a number of 1 or more, not '%s'", arg.c_str(),
                                  value.c_str());
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("convert: unknown option '%s'", arg.c_str());
        } else {
            files.push_back(arg);
        }
    }
    if (sized && fitted)
        return usageError("convert: --size and --fit cannot both be given");
    request.fit = fitted;

    std::vector<Job> jobs;
    OutputKind kind = OutputKind::png;
    if (haveDir) {
        if (files.empty())
            return usageError("convert: -o needs at least one IN");
        const std::string extension = to.empty() ? "png" : to;
        if (!outputKindOf(extension, &kind))
            return usageError("convert: --to takes png, bmp, pam or ppm, not '%s'", to.c_str());
        if (mkdir(outputDir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "orbelle-bmp: %s: %s\n", outputDir.c_str(), std::strerror(errno));
            return EXIT_FAILURE;
        }
        const std::string folder = outputDir.empty() || outputDir.back() == '/' ? outputDir : outputDir + "/";
        for (const std::string &in : files) {
            if (isStandardInput(in))
                return usageError("convert: standard input (-) has no name to write into DIR: use IN OUT");
            std::string name = baseName(in);
            const std::string inExtension = extensionOf(name);
            if (!inExtension.empty())
                name.resize(name.size() - inExtension.size() - 1);
            std::string out = folder;
            out += name;
            out += '.';
            out += extension;
            jobs.push_back({in, out});
        }
    } else {
        if (!to.empty())
            return usageError("convert: --to goes with -o DIR");
        if (files.size() != 2)
            return usageError("convert: takes IN OUT, or -o DIR IN...");
        if (!outputKindOf(extensionOf(files[1]), &kind))
            return usageError("convert: %s: the extension must be .png, .bmp, .pam or .ppm",
                              files[1].c_str());
        jobs.push_back({files[0], files[1]});
        threads = 1;
    }
    if (kind == OutputKind::ppm && request.channels == Channels::rgba)
        return usageError("convert: PPM holds no alpha: --format rgba cannot be written to it");

    // Two inputs of one name would race for one output: the later ones are refused.
    int failures = 0;
    std::map<std::string, std::string> outputs;
    std::vector<Job> unique;
    for (const Job &job : jobs) {
        const auto [at, fresh] = outputs.emplace(job.output, job.input);
        if (fresh) {
            unique.push_back(job);
        } else {
            std::fprintf(stderr, "orbelle-bmp: %s: %s is written from %s already\n", job.input.c_str(),
                         job.output.c_str(), at->second.c_str());
            ++failures;
        }
    }
    prepareWrites();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, onSignal);
    failures += convertAll(unique, request, kind, threads, haveDir && isatty(STDERR_FILENO) != 0);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string &arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return EXIT_SUCCESS;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("orbelle-bmp %s\n", orbelle_bmp_version());
            return EXIT_SUCCESS;
        }
    }
    if (args.empty())
        return usageError("no command: info or convert");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "info")
        return info(rest);
    if (args[0] == "convert")
        return convert(rest);
    return usageError("unknown command '%s': info or convert", args[0].c_str());
}
