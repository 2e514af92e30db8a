#pragma once

#include <boost/program_options/variables_map.hpp>
#include <string>

// The batch settings, as parsed from the command line. The strings hold the
// argument bytes exactly as typed.
struct command_args
{
    std::string rawDir;
    std::string rawFile;
    std::string outdir;
    std::string proj;
    unsigned short cellSize = 0;
    unsigned short numCell = 0;
    std::string geoid;
    std::string tide;
    bool helpRequested = false;
};

// Parses the batch command line, writes the usage text (help) or the argument
// summary and returns the settings. Faults of the command line leave as
// exceptions derived from std::exception.
command_args parse_command_line(int argc, char* argv[]);

// Writes the summary of the parsed options to standard output and returns it.
std::string printProgramArguments(boost::program_options::variables_map vm);
