/*
 * Builds a test's own ProgramData tree in a temporary folder and writes the logging configuration
 * the program reads from it. The constructor makes the setup folder and, when asked, copies the
 * installed Mercator.projsetup from the source tree. It then writes either the installed
 * configuration or a file-only one, with @LOG_FOLDER@ replaced by the data folder. logFile follows
 * the same logging choice, and the file helpers read and write whole files.
 */
#include "support/datafolder.h"

#include "support/rawdata.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace zendel::testsupport {

namespace {

// The constructor replaces the log folder placeholder; the pattern puts the level, logger, file,
// line and function before each message.
const char kFileOnlyConfiguration[] =
    "log4cplus.rootLogger=INFO, LOGFILE\n"
    "log4cplus.appender.LOGFILE=log4cplus::FileAppender\n"
    "log4cplus.appender.LOGFILE.File=@LOG_FOLDER@/zendelimp.log\n"
    "log4cplus.appender.LOGFILE.layout=log4cplus::PatternLayout\n"
    "log4cplus.appender.LOGFILE.layout.ConversionPattern=%-5p %c %F:%L %M - %m%n\n";

} // namespace

void setProgramData(const QString& value)
{
    setenv("ProgramData", value.toUtf8().constData(), 1);
}

TestDataFolder::TestDataFolder(Logging logging, Contents contents) : m_logging(logging)
{
    // mkpath makes the data folder and proj4 under it in one call.
    if (contents != Contents::Nothing)
        QDir().mkpath(setupFolder());
    if (contents == Contents::Installed)
        QFile::copy(QStringLiteral(ZENDEL_SOURCE_DIR "/data/Mercator.projsetup"),
                    setupFolder() + "/Mercator.projsetup");
    QByteArray configuration;
    if (logging == Logging::Installed)
        configuration =
            readAll(QStringLiteral(ZENDEL_SOURCE_DIR "/data/log4cplus_configureImp.ini"));
    else if (logging == Logging::FileOnly)
        configuration = kFileOnlyConfiguration;
    // The configuration is empty with Logging::None, or when the installed file could not be read,
    // and then no configuration file is written.
    if (!configuration.isEmpty()) {
        configuration.replace("@LOG_FOLDER@", dataFolder().toUtf8());
        writeBytes(dataFolder() + "/log4cplus_configureImp.ini", configuration);
    }
}

QString TestDataFolder::dataFolder() const
{
    return root() + "/Valdren/zorb";
}

QString TestDataFolder::logFile() const
{
    // The installed configuration logs into the state folder, which environmentWithProgramData
    // places at "<root>/state" through XDG_STATE_HOME.
    if (m_logging == Logging::Installed)
        return root() + "/state/zendelimp/zendelimp.log";
    return dataFolder() + "/zendelimp.log";
}

QByteArray TestDataFolder::logText() const
{
    return readAll(logFile());
}

void TestDataFolder::setProgramData() const
{
    // Qualified because the member of the same name would hide the free function.
    zendel::testsupport::setProgramData(root());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    writeFile(path.toStdString(), bytes.toStdString());
}

} // namespace zendel::testsupport
