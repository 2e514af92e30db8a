#include "logsetup.h"

#include "applog.h"
#include "programdata.h"

#include <QFile>
#include <log4cplus/configurator.h>
#include <log4cplus/hierarchy.h>

namespace zendel::app {

QString loggingConfigurationPath()
{
    const QByteArray folder =
        QByteArray::fromStdString(zendel::platform::programDataRoot()) + "/Valdren/zorb";
    const QString path = QString::fromUtf8(folder) + "/log4cplus_configureImp.ini";
    if (QFile::exists(path))
        return path;
    return QStringLiteral("log4cplus_configureImp.ini");
}

void configureLogging(const QString& path)
{
    log4cplus::PropertyConfigurator::doConfigure(zendel::platform::toLogText(path),
                                                 log4cplus::Logger::getDefaultHierarchy(), 0);
}

} // namespace zendel::app
