/*
 * Finds the log4cplus property file, taking the copy in the machine data folder when it exists,
 * and applies it to the default logger hierarchy after the user state home is set.
 */
#include "app/logsetup.h"

#include "platform/applog.h"
#include "platform/datafoldernames.h"
#include "platform/programdata.h"

#include <QFile>
#include <log4cplus/configurator.h>
#include <log4cplus/hierarchy.h>

namespace zendel::app {

QString loggingConfigurationPath()
{
    using namespace zendel::platform;
    const QString path = QString::fromStdString(dataFolderUnder(programDataRoot())) +
                         kNativeSeparator + kLoggingConfigFileName;
    if (QFile::exists(path))
        return path;
    // A bare name, so the file is looked up relative to the current directory when read.
    return QString::fromLatin1(kLoggingConfigFileName);
}

void configureLogging(const QString& path)
{
    zendel::platform::setDefaultUserStateHome();
    log4cplus::PropertyConfigurator::doConfigure(zendel::platform::toLogText(path),
                                                 log4cplus::Logger::getDefaultHierarchy(), 0);
}

} // namespace zendel::app
