// Implements the program's start and shut-down; see ProgramStart.h.
#include "demo/window/ProgramStart.h"

#include "core/qnlMsgManager.h"
#include "demo/window/IBDataModuleFib.h"
#include "demo/window/QtAppHooks.h"
#include "demo/window/Unit1Fib.h"
#include "platform/Files.h"

#include <QApplication>

#include <csignal>
#include <memory>

namespace qnl {

void PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

int RunQuarDemo(int argc, char** argv, const std::function<void(TForm1&)>& AfterShow) {
    PrepareProcess();
    // NoteProc is bound only on the first call, so running the demo again in one process sets it
    // once; WriteNoteToLog does nothing while no window exists.
    static bool noteBound = false;
    if (!noteBound) {
        NoteProc = WriteNoteToLog;
        noteBound = true;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Quarnel Demo (FIB)");
    BindQtAppHooks(&app);
    auto form = std::make_unique<TForm1>(ProgramDir() + "QuarDemo.Ini");
    auto dataModule = std::make_unique<TDataMdFib>();
    // The window's Extract reads its databases through this global, so it is set before the window
    // can run a step.
    DataMdFib = dataModule.get();
    form->DataModuleLoaded(*dataModule);
    form->show();
    if (AfterShow) AfterShow(*form);
    const int exitCode = QApplication::exec();
    // The global is cleared before the data module it points to is freed.
    DataMdFib = nullptr;
    dataModule.reset();
    form.reset();
    return exitCode;
}

} // namespace qnl
