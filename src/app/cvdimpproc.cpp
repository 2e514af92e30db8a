#include "app/cvdimpproc.h"

#include "app/processend.h"
#include "app/utmprojarg.h"
#include "georef/cprojection.h"
#include "georef/projdatabaserefusal.h"
#include "georef/projsetupfiles.h"
#include "gridrun/cgridproc.h"
#include "gridrun/gridrunstart.h"
#include "meshwright/meshwright.h"
#include "platform/applog.h"
#include "platform/datafoldernames.h"
#include "platform/programdata.h"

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

// Writes a text to the console and logs it. A macro, so that the record
// carries the file, line and function of the place that reports.
#define REPORT(text)                                                                               \
    do {                                                                                           \
        const QString reportedText = (text);                                                       \
        writeConsole(reportedText);                                                                \
        LOG4CPLUS_INFO(g_appLogger, toLogText(reportedText));                                      \
    } while (false)

// Reports the text and ends the process at once with status 1.
#define FAIL_AT_ONCE(text)                                                                         \
    do {                                                                                           \
        REPORT(text);                                                                              \
        zendel::app::endProcessAtOnce(1);                                                          \
    } while (false)

int cellCountFor(unsigned short numCell)
{
    if (numCell <= 128)
        return 128;
    if (numCell <= 256)
        return 256;
    return 512;
}

// The last "/"-separated part of the grid folder's path. A path that ends in
// "." or ".." names the folder it resolves to, whose name is taken instead:
// the grids would otherwise be hidden files.
QString surveyNameOf(const QString& gridFolder)
{
    const QString last = gridFolder.section('/', -1);
    if (last != QLatin1String(".") && last != QLatin1String(".."))
        return last;
    QString resolved = QDir(gridFolder).canonicalPath();
    if (resolved.isEmpty())
        resolved = QDir::cleanPath(QDir(gridFolder).absolutePath());
    return QFileInfo(resolved).fileName();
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
        // Only a regular file is a raw file: a folder would be "gridded" as
        // nothing, and a pipe would block the run for good.
        if (!QFileInfo(rawFile).isFile()) {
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
    REPORT(QString("\nReady to import %1 %2 from %3")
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
            longitude == -1.0)
            return QString();
        int zone = 0;
        bool south = false;
        utmZoneFromPosition(latitude, longitude, zone, south);
        REPORT(detectedZoneText(zone, south));
        return QString::fromStdString(makeUtmProjSetup(zone, south));
    }

    const zendel::app::UtmProjArg utm = zendel::app::parseUtmProjArg(proj);
    if (!utm.error.isEmpty())
        FAIL_AT_ONCE(utm.error);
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

    const QString outdir = QString::fromStdString(args.outdir);
    const QString setupFile = chooseProjSetup(QString::fromStdString(args.proj));
    // Without a zone there is no set-up to copy, but a grid folder that has
    // one of its own grids with it whatever the projection argument says.
    if (setupFile.isEmpty() && !QFileInfo(gridSetupPath(outdir)).isFile()) {
        REPORT("\nError: No position found in " + m_pLstFiles->first() +
               ", cannot detect the UTM zone.\n");
        endRunFailed();
        return;
    }

    QString folderFault;
    switch (prepareGridFolder(outdir, folderFault)) {
    case GridFolderState::Usable:
        break;
    case GridFolderState::CannotBeCreated:
        FAIL_AT_ONCE(
            QString("\nError: The grid folder %1 cannot be created: %2").arg(outdir, folderFault));
    case GridFolderState::CannotBeWritten:
        FAIL_AT_ONCE(
            QString("\nError: The grid folder %1 cannot be written: %2").arg(outdir, folderFault));
    }
    const QString gridSetup = copySetupToGridFolder(setupFile, outdir);
    if (!QFileInfo(gridSetup).isFile())
        FAIL_AT_ONCE("\nError: No projection set-up in the output folder, terminating");

    const int cellCount = cellCountFor(args.numCell);
    if (args.cellSize == 0)
        FAIL_AT_ONCE(QString("\nError: Cell size %1cm is illegal, faulty input argument.")
                         .arg(args.cellSize));

    const QString surveyName = surveyNameOf(outdir);
    const QString tide = QString::fromStdString(args.tide);
    const QString geoid = QString::fromStdString(args.geoid);

    // A set-up that gives no transformation would leave every file out.
    CProjection* projection = CProjection::getInstance();
    if (projection->loadProjSetup(gridSetup.toStdString()) != 0) {
        const std::string refusal =
            zendel::georef::projDatabaseRefusal(zendel::platform::projSearchFolder());
        if (!refusal.empty())
            REPORT("\nError: " + QString::fromStdString(refusal));
        FAIL_AT_ONCE("\nError: The projection set-up in the output folder cannot be used, "
                     "terminating");
    }
    m_pMeshwright->setSkipDepths(0);
    m_pMeshwright->setProjection(projection);

    // One pass over the pattern, so that a "%" in a path stays as it is.
    REPORT(QString("\nSetting the following ge params :\n\tCellSize = %1, NoCells = %2, newGrid = "
                   "%3\n\tsurveyName = %4\n\tsurvey_idx = %5\n\tstrGridPath = %6\n\tstrTideFile = "
                   "%7\n\tstrGeoidFile = %8\n")
               .arg(QString::number(args.cellSize), QString::number(cellCount), QString::number(1),
                    surveyName, QString::number(0), outdir, tide, geoid));

    if (!m_pMeshwright->setGridParameters(args.cellSize, cellCount, true, surveyName, 0, outdir,
                                          tide, geoid, 0))
        FAIL_AT_ONCE("\nError: Failed at setGridParameters, terminating");

    if (!zendel::gridrun::startGridRun(*this)) {
        // The engine goes first, and with it its hold on the grid folder.
        delete m_pMeshwright;
        m_pMeshwright = nullptr;
        FAIL_AT_ONCE("\nError: The gridding thread cannot be started, terminating");
    }
}

void CVDImpProc::messageInput(const QString& stMsg)
{
    writeConsole("\n" + stMsg);
    LOG4CPLUS_INFO(g_appLogger, toLogText(stMsg));
}

void CVDImpProc::onFinished()
{
    REPORT("Batch mode gridding finished\n");
    const bool incomplete = !m_pMeshwright->runFailures().isEmpty();
    if (incomplete)
        REPORT("\nError: The grids are incomplete, see the warnings above.\n");
    emit finished();
    // Takes the place of the status 0 of the quit that finished asked for.
    if (incomplete)
        QCoreApplication::exit(1);
}
