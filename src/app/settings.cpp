#include "app/settings.h"

#include "platform/applog.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <iostream>
#include <sstream>

namespace po = boost::program_options;

namespace boost {

// The options library converts a number with lexical_cast, which takes "-5" as
// 65531 for an unsigned type. This overload, found through boost::any, is
// preferred to the library's template for the two unsigned options: a
// negative value is a value that does not convert, with the library's own
// message; anything else converts as the library converts it.
void validate(boost::any& value, const std::vector<std::string>& tokens, unsigned short* target,
              int)
{
    po::validators::check_first_occurrence(value);
    const std::string& token = po::validators::get_single_string(tokens);
    const std::string::size_type first = token.find_first_not_of(" \t");
    if (first != std::string::npos && token[first] == '-')
        throw po::invalid_option_value(token);
    po::validate(value, tokens, target, 0L);
}

} // namespace boost

namespace {

po::options_description makeOptionTable(command_args& args)
{
    po::options_description table("Allowed options", 80, 40);
    // clang-format off
    table.add_options()
        ("help,h", "Show options")
        ("rawDir,d", po::value<std::string>(&args.rawDir), "Import all files in folder or")
        ("rawFile,f", po::value<std::string>(&args.rawFile), "Import single file")
        ("outdir,o", po::value<std::string>(&args.outdir)->required(), "Store grid in given folder")
        ("proj,p", po::value<std::string>(&args.proj)->default_value("utmauto"),
         "Projection used: <merc> | <utm32N> | <utmauto>. <utm32N> represents a specific UTM zone "
         "and hemisphere. Default is <utmauto>")
        ("cellSize,s", po::value<unsigned short>(&args.cellSize)->default_value(100),
         "Cell size in cm, default is 100cm")
        ("numCell,n", po::value<unsigned short>(&args.numCell)->default_value(512),
         "Number of cells, default is 512 squared")
        ("geoid,g", po::value<std::string>(&args.geoid)->default_value(""),
         "Optional path to geoid file, default is none")
        ("tide,t", po::value<std::string>(&args.tide)->default_value(""),
         "Optional path to tide file, default is none");
    // clang-format on
    return table;
}

std::string summaryValue(const po::variable_value& value)
{
    if (const auto* text = boost::any_cast<std::string>(&value.value()))
        return text->empty() ? std::string("\"\"") : *text;
    if (const auto* number = boost::any_cast<unsigned short>(&value.value()))
        return std::to_string(*number);
    return std::string();
}

} // namespace

command_args parse_command_line(int argc, char* argv[])
{
    command_args args;
    const po::options_description table = makeOptionTable(args);

    // No positional option is declared, and saying so makes the parser refuse
    // a bare argument instead of dropping it unseen.
    const po::positional_options_description noPositionals;
    po::variables_map vm;
    po::store(po::command_line_parser(argc, argv).options(table).positional(noPositionals).run(),
              vm);

    if (vm.count("help")) {
        std::cerr << "Usage: options_description [options]\n" << table;
        LOG4CPLUS_INFO(g_appLogger, LOG4CPLUS_TEXT("Closing down"));
        args.helpRequested = true;
        return args;
    }

    po::notify(vm);
    const std::string summary = printProgramArguments(vm);
    LOG4CPLUS_INFO(g_appLogger, zendel::platform::toLogText(summary));
    return args;
}

std::string printProgramArguments(po::variables_map vm)
{
    std::ostringstream summary;
    summary << "Program arguments (in alphabetical order):\n\n";
    for (const auto& [name, value] : vm)
        summary << "> " << name << (value.defaulted() ? "(default)" : "") << "="
                << summaryValue(value) << "\n";
    const std::string text = summary.str();
    std::cout << text;
    return text;
}
