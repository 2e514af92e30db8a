// The command line of the real program: batch mode line, help, faults of the
// command line with their exit status, the argument summary and its log record.
#include "support/programtest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zendel::testsupport;

namespace {

// The help text must match this byte for byte on standard error, including the spaces that trail
// the projection lines.
const char kUsage[] =
    "Usage: options_description [options]\n"
    "Allowed options:\n"
    "  -h [ --help ]                Show options\n"
    "  -d [ --rawDir ] arg          Import all files in folder or\n"
    "  -f [ --rawFile ] arg         Import single file\n"
    "  -o [ --outdir ] arg          Store grid in given folder\n"
    "  -p [ --proj ] arg (=utmauto) Projection used: <merc> | <utm32N> | <utmauto>. \n"
    "                               <utm32N> represents a specific UTM zone and \n"
    "                               hemisphere. Default is <utmauto>\n"
    "  -s [ --cellSize ] arg (=100) Cell size in cm, default is 100cm\n"
    "  -n [ --numCell ] arg (=512)  Number of cells, default is 512 squared\n"
    "  -g [ --geoid ] arg           Optional path to geoid file, default is none\n"
    "  -t [ --tide ] arg            Optional path to tide file, default is none\n";

QByteArray batchModeLine()
{
    // The newline comes first and the program path follows exactly as programPath() gives it. Help
    // output equals this line alone, while fault and summary output begin with it.
    return "\n" + programPath().toUtf8() + ": Batch mode\n";
}

using CommandLineTest = ProgramTest;

} // namespace

TEST_F(CommandLineTest, HelpWritesUsageToStandardErrorAndEndsWithStatusZero)
{
    // Every line here holds -h or --help, some with every other option. Help must win over all of
    // them and leave no out folder behind.
    const std::vector<std::vector<std::string>> commandLines = {
        {"-h"},
        {"--help"},
        {"--help", "-d", "raw"},
        {"-h", "-d", "raw", "-f", "file", "-o", "out", "-p", "merc", "-s", "5", "-n", "128", "-g",
         "g.geoid", "-t", "t.tide"},
    };
    for (const auto& commandLine : commandLines) {
        // The first argument and the argument count together set each line apart. The two --help
        // lines differ by count, 1 and 3.
        SCOPED_TRACE(commandLine.front() + " with " + std::to_string(commandLine.size()));
        const ProgramRun result = run(commandLine);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, batchModeLine());
        EXPECT_EQ(result.err, QByteArray(kUsage));
        EXPECT_FALSE(QDir(m_work.filePath("out")).exists());
    }
    // A log with the start and close records but no "Program arguments" record shows that help
    // ends the run before the summary is written.
    const QByteArray log = m_data.logText();
    EXPECT_TRUE(log.contains("Start ZendelImp"));
    EXPECT_TRUE(log.contains("Closing down"));
    EXPECT_FALSE(log.contains("Program arguments"));
}

TEST_F(CommandLineTest, FaultsEndWithErrorTextAndStatusOne)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each fault goes to standard output after the batch mode line, as "Error: " and the message.
    // The last case shows that a bad cell size is a fault even alongside -h.
    const std::vector<Case> cases = {
        {{"bogus"}, "too many positional options have been specified on the command line"},
        {{"bogus", "-o", "out"},
         "too many positional options have been specified on the command line"},
        {{"-d", "raw"}, "the option '--outdir' is required but missing"},
        {{"-o"}, "the required argument for option '--outdir' is missing"},
        {{"-o", "a", "-o", "b"}, "option '--outdir' cannot be specified more than once"},
        {{"--unknown", "-o", "out"}, "unrecognised option '--unknown'"},
        {{"-o", "out", "-s", "abc"}, "the argument ('abc') for option '--cellSize' is invalid"},
        {{"-o", "out", "-n", "65536"}, "the argument ('65536') for option '--numCell' is invalid"},
        {{"-h", "-s", "abc"}, "the argument ('abc') for option '--cellSize' is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun result = run(c.arguments);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, batchModeLine() + "Error: " + c.message + "\n");
        EXPECT_EQ(result.err, QByteArray());
    }
    // The log holds no "Error", so these messages reach standard output only.
    const QByteArray log = m_data.logText();
    EXPECT_TRUE(log.contains("Start ZendelImp"));
    EXPECT_FALSE(log.contains("Error"));
}

TEST_F(CommandLineTest, SummaryListsOptionsInNameOrderWithDefaultMarks)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* summaryLines;
    };
    // Options are listed by name. Only those left out are marked "(default)", so "-s 100" in the
    // third case shows cellSize=100 unmarked. Empty values show as "", and a value with a space,
    // such as "raw dir", shows as is. The projection is not checked here, since "Mercator" is
    // listed as given.
    const std::vector<Case> cases = {
        {{"-o", "out"},
         "> cellSize(default)=100\n> geoid(default)=\"\"\n> numCell(default)=512\n"
         "> outdir=out\n> proj(default)=utmauto\n> tide(default)=\"\"\n"},
        {{"-f", "one.zendel", "-d", "raw dir", "-o", "out"},
         "> cellSize(default)=100\n> geoid(default)=\"\"\n> numCell(default)=512\n"
         "> outdir=out\n> proj(default)=utmauto\n> rawDir=raw dir\n> rawFile=one.zendel\n"
         "> tide(default)=\"\"\n"},
        {{"--outdir=out", "-p", "utmauto", "-s", "100", "-n", "0", "-t", "", "-g", "g.geoid"},
         "> cellSize=100\n> geoid=g.geoid\n> numCell=0\n> outdir=out\n> proj=utmauto\n"
         "> tide=\"\"\n"},
        {{"-o", "", "-p", "Mercator", "-s", "65535"},
         "> cellSize=65535\n> geoid(default)=\"\"\n> numCell(default)=512\n> outdir=\"\"\n"
         "> proj=Mercator\n> tide(default)=\"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summaryLines);
        // The log is removed before each run so that the contains check below sees only this run's
        // record.
        QFile::remove(m_data.logFile());
        const ProgramRun result = run(c.arguments);
        const QByteArray summary =
            QByteArray("Program arguments (in alphabetical order):\n\n") + c.summaryLines;
        EXPECT_FALSE(result.crashed);
        // The check uses startsWith because the output goes on after the summary.
        EXPECT_TRUE(result.out.startsWith(batchModeLine() + summary)) << result.out.constData();
        // The log record holds the same text, line ends included, as one record.
        EXPECT_TRUE(
            m_data.logText().contains("parse_command_line(int, char**) - " + summary + "\n"))
            << m_data.logText().constData();
    }
}

TEST_F(CommandLineTest, InstalledConfigurationLogsWithFileLineAndFunction)
{
    // This folder's logging is Installed, so the log is read from it and not from m_data.
    TestDataFolder installed(TestDataFolder::Logging::Installed);
    const ProgramRun result = runProgram({"-o", "out", "-p", "merc"}, m_work.path(),
                                         environmentWithProgramData(installed.root()));
    EXPECT_FALSE(result.crashed);
    const QString log = QString::fromUtf8(installed.logText());
    // The bracketed field is matched as digits only. Source paths are matched by their last part,
    // since the folder before Main.cpp or settings.cpp varies.
    EXPECT_TRUE(log.contains(QRegularExpression(
        R"(INFO  \[\d+\] ZendelImp \S*/Main\.cpp:\d+ int main\(int, char\*\*\) - Start ZendelImp\n)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(
        R"(INFO  \[\d+\] ZendelImp \S*/settings\.cpp:\d+ command_args parse_command_line\(int, char\*\*\) - Program arguments \(in alphabetical order\):\n\n> cellSize\(default\)=100\n)")))
        << log.toStdString();
    // The console appender shows no informational records.
    EXPECT_FALSE(result.err.contains("Start ZendelImp"));
}

TEST_F(CommandLineTest, ConfigurationIsTakenFromAnySpellingOfTheVariable)
{
    // The data root is given only under the name PROGRAMDATA, and the log must still appear in
    // m_data's folder.
    QProcessEnvironment environment = environmentWithProgramData(QString());
    environment.insert("PROGRAMDATA", m_data.root());
    const ProgramRun result = runProgram({"-h"}, m_work.path(), environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(m_data.logText().contains("Start ZendelImp"));
}

TEST_F(CommandLineTest, MissingConfigurationFallsBackToTheCurrentDirectory)
{
    // The bare folder has no configuration, so only the ini file written to the working directory
    // can set up logging.
    TestDataFolder bare(TestDataFolder::Logging::None);
    QFile config(m_work.filePath("log4cplus_configureImp.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("log4cplus.rootLogger=INFO, F\n"
                 "log4cplus.appender.F=log4cplus::FileAppender\n"
                 "log4cplus.appender.F.File=here.log\n"
                 "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                 "log4cplus.appender.F.layout.ConversionPattern=%m%n\n");
    config.close();
    const ProgramRun result =
        runProgram({"-h"}, m_work.path(), environmentWithProgramData(bare.root()));
    EXPECT_EQ(result.exitCode, 0);
    // The pattern %m%n writes each record as its message and a newline. The exact match therefore
    // shows that help logs just these two records.
    EXPECT_EQ(readAll(m_work.filePath("here.log")), QByteArray("Start ZendelImp\nClosing down\n"));
}

TEST_F(CommandLineTest, ConfigurationInANonAsciiDataRootIsFoundAndLogs)
{
    // The root holds non-ASCII letters and a space. The configuration sits under
    // root/Valdren/zorb, and the log file path is written into it as UTF-8.
    const QString root = m_work.filePath("Prøgramdata Øst");
    const QString dataFolder = root + "/Valdren/zorb";
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile config(dataFolder + "/log4cplus_configureImp.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("log4cplus.rootLogger=INFO, F\n"
                 "log4cplus.appender.F=log4cplus::FileAppender\n"
                 "log4cplus.appender.F.File=" +
                 dataFolder.toUtf8() +
                 "/zendelimp.log\n"
                 "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                 "log4cplus.appender.F.layout.ConversionPattern=%m%n\n");
    config.close();
    const ProgramRun result = runProgram({"-h"}, m_work.path(), environmentWithProgramData(root));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(readAll(dataFolder + "/zendelimp.log").contains("Start ZendelImp"));
}
