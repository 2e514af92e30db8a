/*
 * Builds the import window: the form gets fixed defaults, the depth and projection controls are
 * hidden, the projection set-ups are listed into the combo box, and the signals are wired to the
 * selection, browse and import slots. The destructor waits for a removal under way and for the
 * worker's slot to return before it frees the worker. runGuarded turns any exception from a slot's
 * work into a report in the status bar and the log.
 */
#include "window/cvdimpgui.h"

#include "georef/projsetupfiles.h"
#include "gridrun/cgridproc.h"
#include "meshwright/meshwright.h"
#include "platform/applog.h"
#include "window/processfolderremoval.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <string>
#include <vector>

CVDImpGui::CVDImpGui(QWidget*)
    : QMainWindow(nullptr), m_pGridProc(nullptr), m_pThread(nullptr), m_pMeshwright(nullptr),
      m_pLstFiles(nullptr), m_logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("ZENDELImpl")))
{
    // setupUi must come first, because every widget named below is made by it.
    setupUi(this);

    label_12->setVisible(true);
    geGeoidFileLineEdit->setVisible(true);
    geGeoidFileButton->setVisible(true);

    setWindowTitle(QCoreApplication::translate("VDImpGUI", "Zendel Import"));

    radioButtonFolder->setChecked(true);
    radioButtonN->setChecked(true);
    horizontalSlider->setValue(32);
    // The slider's signal is not connected yet, so the UTM label is set here by hand.
    utmGridChanged(32);

    label_3->hide();
    comboDepthVar->hide();
    label_10->hide();
    spinRefDep->hide();
    checkPriliminary->hide();
    checkAllDepths->hide();
    groupBoxProjection->hide();

    std::vector<std::string> setups;
    listProjSetups(setups);
    for (const std::string& name : setups)
        comboBoxProjections->addItem(QString::fromStdString(name));

    spinCellSize->setValue(1.0);
    comboCells->setCurrentIndex(2);

    connect(btnDirSel, &QPushButton::clicked, this, &CVDImpGui::onBrowse);
    connect(btnImport, &QPushButton::clicked, this, &CVDImpGui::onImport);
    // These two connections are made by signature text, as the window has always made them.
    connect(comboBoxProjections, SIGNAL(currentIndexChanged(int)), this,
            SLOT(projectionBoxChanged(int)));
    connect(horizontalSlider, SIGNAL(valueChanged(int)), this, SLOT(utmGridChanged(int)));
    connect(edtGridPath, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_qstrGridFolder = text; });
    connect(radioButtonFolder, &QRadioButton::clicked, this, &CVDImpGui::onFolderSel);
    connect(radioButtonFiles, &QRadioButton::clicked, this, &CVDImpGui::onFilesSel);

    statusBar()->showMessage("Ready", 5000);

    m_pLstFiles = new QStringList;
}

CVDImpGui::~CVDImpGui()
{
    // A removal under way ends before the window goes.
    m_pRemoval.reset();
    if (m_pLstFiles != nullptr) {
        m_pLstFiles->clear();
        delete m_pLstFiles;
    }
    if (m_pGridProc != nullptr) {
        // The worker signals the end of a run from inside its slot: let that
        // slot return before the worker goes.
        if (m_pThread != nullptr && m_pThread->isRunning())
            QMetaObject::invokeMethod(
                m_pGridProc, [] {}, Qt::BlockingQueuedConnection);
        delete m_pGridProc;
    }
    delete m_pMeshwright;
}

void CVDImpGui::projectionBoxChanged(int) {}

void CVDImpGui::utmGridChanged(int)
{
    // The zone is read from the slider, not from the argument; for 32 the label reads "UTM Grid
    // 32".
    labelUtm->setText(
        QString("UTM Grid %1").arg(horizontalSlider->value(), 0, 10, QLatin1Char(' ')));
}

void CVDImpGui::messageInput(const QString& stMsg)
{
    statusBar()->showMessage(stMsg, 0);
}

bool CVDImpGui::runGuarded(const std::function<void()>& work)
{
    QString what;
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        what = QString::fromLocal8Bit(error.what());
    } catch (...) {
        what = QStringLiteral("unknown error");
    }
    // Both exception branches end here: an std::runtime_error saying "disk full" becomes "ERROR:
    // Unexpected failure: disk full".
    const QString text = "ERROR: Unexpected failure: " + what;
    qDebug().noquote() << text;
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(text));
    statusBar()->showMessage(text, 0);
    return false;
}
