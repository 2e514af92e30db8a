#pragma once

#include <QString>

namespace zendel::app {

// The logging configuration: "log4cplus_configureImp.ini" in the machine data
// folder, else the file of that name in the current directory.
QString loggingConfigurationPath();

// Configures the default hierarchy from the property file at the path. The
// outcome is not looked at: the file's content is the user's affair.
void configureLogging(const QString& path);

} // namespace zendel::app
