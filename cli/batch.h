// orbelle-bmp convert: one file or many, the many on threads of their own.
#pragma once

#include "picture.h"

#include <string>
#include <vector>

namespace orbelle_cli {

struct Job
{
    std::string input;
    std::string output;
};

// Converts each job's input into its output as request says, on `threads` threads, with a
// progress bar on standard error where `progress` asks; each failure is said on standard error
// with its file's name. Returns how many failed.
int convertAll(const std::vector<Job> &jobs, const ReadRequest &request, OutputKind kind, int threads,
               bool progress);

} // namespace orbelle_cli
