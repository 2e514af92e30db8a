/*
 * Runs one gridding batch on the worker's thread. startProc is the slot that the front end's
 * signal reaches; it turns the untyped engine pointer back into a Meshwright and calls
 * processFiles. processFiles announces each file to the GUI before the engine grids it, then has
 * the engine finish and emits sigFinish. The file counter restarts at zero on each run.
 */
#include "gridrun/cgridproc.h"

#include "meshwright/meshwright.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <log4cplus/loggingmacros.h>

CGridProc::CGridProc(QObject*)
    : QObject(nullptr), m_nFilesDone(0),
      m_logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("GridProc")))
{
    // startProcSig carries the file list across threads by a queued call.
    qRegisterMetaType<QStringList*>("QStringList*");
}

CGridProc::~CGridProc() = default;

void CGridProc::startProc(void* pMeshwright, QStringList* pLstfiles)
{
    // The pointer must be a Meshwright, since the signal carries it untyped.
    processFiles(static_cast<Meshwright*>(pMeshwright), pLstfiles);
}

void CGridProc::processFiles(Meshwright* pMeshwright, QStringList* pLstfiles)
{
    LOG4CPLUS_INFO(m_logger, LOG4CPLUS_TEXT("processFiles - starting"));
    const int total = pLstfiles->size();
    m_nFilesDone = 0;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();

    for (int i = 0; i < total; ++i) {
        const QString& path = pLstfiles->at(i);
        const QFileInfo info(path);
        m_qstrFileName = info.fileName();
        const qint64 size = info.size();
        // Rounded to the nearest kilobyte: 1535 bytes give (1535 + 512) / 1024 = 1, and 1536 bytes
        // give 2.
        const qint64 sizeKb = (size + 512) / 1024;
        m_qstrMsg = QStringLiteral("Gridding file %1 of %2 (file size %3 KB):  %4")
                        .arg(m_nFilesDone + 1, 0, 10, QLatin1Char(' '))
                        .arg(total, 0, 10, QLatin1Char(' '))
                        .arg(sizeKb, 0, 10, QLatin1Char(' '))
                        .arg(m_qstrFileName, 0, QLatin1Char(' '));
        emit sendMsgToGUI(m_qstrMsg);
        pMeshwright->grid(path);
        // Counted only after grid returns, so the next message numbers the following file.
        ++m_nFilesDone;
        pMeshwright->writeShipstrack(true, QString());
    }

    emit sendMsgToGUI(QStringLiteral("Completing gridding. Please wait."));
    pMeshwright->finishGridding();

    // Both closing lines come before sigFinish: a batch run shuts logging
    // down as soon as sigFinish reaches it.
    LOG4CPLUS_INFO(m_logger, LOG4CPLUS_TEXT("processFiles - finished"));
    qDebug() << "Time total " << static_cast<quint64>(QDateTime::currentMSecsSinceEpoch() - start);
    emit sigFinish();
}
