#include "app/cvdimpproc.h"

#include "app/processend.h"
#include "app/utmprojarg.h"
#include "georef/cprojection.h"
#include "georef/projsetupfiles.h"
#include "gridrun/cgridproc.h"
#include "gridrun/gridrunstart.h"
#include "meshwright/meshwright.h"
#include "platform/applog.h"
#include "platform/datafoldernames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <iostream>

using zendel::platform::toLogText;

namespace {

// Writes a text to the console (standard output) only.
void writeConsole(const QString& text)
{
    std::cout << text.toStdString() << std::flush;
}

int cellCountFor(unsigned short numCell)
{
    if (numCell <= 128)
        return 128;
    if (numCell <= 256)
        return 256;
    return 512;
}

} // namespace

CVDImpProc::CVDImpProc()
    : m_pMeshwright(nullptr), m_pLstFiles(new QStringList), m_pGridProc(nullptr), m_pThread(nullptr)
{
}

CVDImpProc::~CVDImpProc()
{
    m_pLstFiles->clear();
    delete m_pLstFiles;
    delete m_pGridProc;
    delete m_pMeshwright;
}

// Writes a text to standard output and logs it.
void CVDImpProc::report(const QString& text)
{
    writeConsole(text);
    LOG4CPLUS_INFO(g_appLogger, toLogText(text));
}

void CVDImpProc::failAtOnce(const QString& text)
{
    report(text);
    zendel::app::endProcessAtOnce(1);
}

void CVDImpProc::endRunFailed()
{
    // Takes effect once the event loop runs: finished quits the loop, and the
    // loop then returns the failed run's status instead of 0.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit finished();
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
}

bool CVDImpProc::buildFileList(const command_args& args)
{
    const QString rawDir = QString::fromStdString(args.rawDir);
    const QString rawFile = QString::fromStdString(args.rawFile);
    if (!rawDir.isEmpty()) {
        const QDir dir(rawDir);
        if (!dir.exists()) {
            writeConsole("\nError: " + rawDir + " Raw data directory does not exist.\n");
            return false;
        }
        if (dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
            writeConsole("\nError: " + rawDir + " No files in directory.\n");
            return false;
        }
        const QFileInfoList files =
            dir.entryInfoList(QStringList{"*.zendel"}, QDir::Files | QDir::NoDotAndDotDot,
                              QDir::Time | QDir::Reversed);
        m_pLstFiles->clear();
        for (const QFileInfo& file : files)
            m_pLstFiles->append(file.absoluteFilePath());
        if (m_pLstFiles->isEmpty()) {
            writeConsole("\nError: " + rawDir + " No files to process found in directory. ");
            return false;
        }
        reportReady(dir.absolutePath());
        return true;
    }
    if (!rawFile.isEmpty()) {
        if (!QFileInfo::exists(rawFile)) {
            writeConsole("\nError: " + rawFile + " Raw data file does not exist.\n");
            return false;
        }
        m_pLstFiles->append(rawFile);
        reportReady(QFileInfo(rawFile).absolutePath());
        return true;
    }
    writeConsole("\nError: No directory or file to process has been set. ");
    return false;
}

void CVDImpProc::reportReady(const QString& folder)
{
    const int count = m_pLstFiles->size();
    report(QString("\nReady to import %1 %2 from %3")
               .arg(count)
               .arg(count > 1 ? "files" : "file")
               .arg(folder));
}

QString CVDImpProc::chooseProjSetup(const QString& proj)
{
    if (proj.contains("merc"))
        return setupFolderPath() + zendel::platform::kMercatorSetupFileName;

    if (proj.contains("utmauto")) {
        const QString firstFile = m_pLstFiles->first();
        double latitude = -1.0;
        double longitude = -1.0;
        if (!readPosFromFile(firstFile, latitude, longitude) || latitude == -1.0 ||
            longitude == -1.0) {
            report("\nError: No position found in " + firstFile +
                   ", cannot detect the UTM zone.\n");
            return QString();
        }
        int zone = 0;
        bool south = false;
        utmZoneFromPosition(latitude, longitude, zone, south);
        report(QString("\nDetected UTM zone: UTM%1%2").arg(zone).arg(south ? "S" : "N"));
        return QString::fromStdString(makeUtmProjSetup(zone, south));
    }

    const zendel::app::UtmProjArg utm = zendel::app::parseUtmProjArg(proj);
    if (!utm.error.isEmpty())
        failAtOnce(utm.error);
    return QString::fromStdString(makeUtmProjSetup(utm.zone, utm.south));
}

void CVDImpProc::StartProcessing(command_args args)
{
    if (args.outdir.empty()) {
        writeConsole("\nError: No output directory has been set.");
        zendel::app::endProcessAtOnce(1);
    }

    if (!buildFileList(args)) {
        endRunFailed();
        return;
    }

    m_pMeshwright = new Meshwright(1);

    const QString setupFile = chooseProjSetup(QString::fromStdString(args.proj));
    if (setupFile.isEmpty()) {
        endRunFailed();
        return;
    }

    const QString outdir = QString::fromStdString(args.outdir);
    const QString gridSetup = copySetupToGridFolder(setupFile, outdir);
    if (!QFileInfo(gridSetup).isFile())
        failAtOnce("\nError: No projection set-up in the output folder, terminating");

    const int cellCount = cellCountFor(args.numCell);
    if (args.cellSize == 0)
        failAtOnce(QString("\nError: Cell size %1cm is illegal, faulty input argument.")
                       .arg(args.cellSize));

    const QString surveyName = outdir.section('/', -1);
    const QString tide = QString::fromStdString(args.tide);
    const QString geoid = QString::fromStdString(args.geoid);

    m_pMeshwright->setSkipDepths(0);
    CProjection* projection = CProjection::getInstance();
    projection->loadProjSetup(gridSetup.toStdString());
    m_pMeshwright->setProjection(projection);

    // One pass over the pattern, so that a "%" in a path stays as it is.
    report(QString("\nSetting the following ge params :\n\tCellSize = %1, NoCells = %2, newGrid = "
                   "%3\n\tsurveyName = %4\n\tsurvey_idx = %5\n\tstrGridPath = %6\n\tstrTideFile = "
                   "%7\n\tstrGeoidFile = %8\n")
               .arg(QString::number(args.cellSize), QString::number(cellCount), QString::number(1),
                    surveyName, QString::number(0), outdir, tide, geoid));

    if (!m_pMeshwright->setGridParameters(args.cellSize, cellCount, true, surveyName, 0, outdir,
                                          tide, geoid, 0))
        failAtOnce("\nError: Failed at setGridParameters, terminating");

    zendel::gridrun::startGridRun(*this);
}

void CVDImpProc::messageInput(const QString& stMsg)
{
    writeConsole("\n" + stMsg);
    LOG4CPLUS_INFO(g_appLogger, toLogText(stMsg));
}

void CVDImpProc::onFinished()
{
    report("Batch mode gridding finished\n");
    emit finished();
}
