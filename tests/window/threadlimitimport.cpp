// Imports from the window while no thread can be started, then tries another
// import into the same grid folder, and prints what each said. The window
// tests run it as a user of their own, whom a limit on threads binds.
#include "georef/cprojection.h"
#include "meshwright/meshwright.h"
#include "support/modaldialog.h"
#include "support/offscreenleaks.h"
#include "window/cvdimpgui.h"

#include <QApplication>
#include <QStatusBar>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RAW_FOLDER GRID_FOLDER\n", argv[0]);
        return 2;
    }
    const QString rawFolder = QString::fromLocal8Bit(argv[1]);
    const QString gridFolder = QString::fromLocal8Bit(argv[2]);

    CVDImpGui window;
    window.show();
    zendel::testsupport::chooseInNextFileDialog({rawFolder});
    window.btnDirSel->click();
    window.edtGridPath->setText(gridFolder);

    // The user runs at least this thread: with a limit of one, no other
    // can start, and the gridding thread is the first that the import asks
    // for.
    rlimit before{};
    rlimit none{};
    if (::getrlimit(RLIMIT_NPROC, &before) != 0)
        return 2;
    none = before;
    none.rlim_cur = 1;
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        return 2;
    window.btnImport->click();
    if (::setrlimit(RLIMIT_NPROC, &before) != 0)
        return 2;
    std::printf("window: %s\n", window.statusBar()->currentMessage().toLocal8Bit().constData());

    Meshwright other(1);
    other.setSkipDepths(0);
    other.setProjection(CProjection::getInstance());
    if (other.setGridParameters(100, 512, true, "other", 0, gridFolder, QString(), QString(), 0))
        std::printf("other import: accepted\n");
    else
        std::printf("other import: refused: %s\n",
                    other.runFailures().join("; ").toLocal8Bit().constData());
    return 0;
}
