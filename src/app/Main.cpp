#include "app/cvdimpproc.h"
#include "app/logsetup.h"
#include "app/processend.h"
#include "app/settings.h"
#include "platform/applog.h"
#include "platform/consolewindow.h"
#include "window/cvdimpgui.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <log4cplus/config.hxx>

using zendel::platform::shutDownLogging;

namespace {

// The batch driver lives until the process ends, also when its set-up failed.
CVDImpProc* s_batchDriver = nullptr;

// The batch road. The application object and the driver are left alone at
// the end: the driver lives until the process ends.
int runBatchRoad(int& argc, char* argv[])
{
    auto* app = new QCoreApplication(argc, argv);
    std::cout << "\n" << argv[0] << ": Batch mode\n";
    try {
        command_args args = parse_command_line(argc, argv);
        if (args.helpRequested)
            zendel::app::endProcessAtOnce(0);
        s_batchDriver = new CVDImpProc();
        QObject::connect(s_batchDriver, SIGNAL(finished()), app, SLOT(quit()));
        s_batchDriver->StartProcessing(args);
    } catch (const std::exception& error) {
        std::cout << "Error: " << error.what() << "\n";
        std::cout.flush();
        shutDownLogging();
        delete app;
        return 1;
    }
    const int result = QCoreApplication::exec();
    shutDownLogging();
    std::exit(result);
}

// The window road: the console stays hidden while the window is open. The
// application object is left alone at the end.
int runWindowRoad(int& argc, char* argv[])
{
    zendel::platform::hideConsoleWindow();
    new QApplication(argc, argv);
    auto* window = new CVDImpGui(nullptr);
    window->show();
    const int result = QApplication::exec();
    zendel::platform::showConsoleWindow();
    zendel::platform::showConsoleWindow();
    delete window;
    shutDownLogging();
    std::exit(result);
}

} // namespace

int main(int argc, char* argv[])
{
    log4cplus::initialize();
    zendel::app::configureLogging(zendel::app::loggingConfigurationPath());
    LOG4CPLUS_INFO(g_appLogger, LOG4CPLUS_TEXT("Start ZendelImp"));
    if (argc > 1)
        return runBatchRoad(argc, argv);
    return runWindowRoad(argc, argv);
}
