#include "veltro_program.h"

#include <QApplication>
#include <QMessageBox>

#include "about_box.h"
#include "compressor_chooser.h"
#include "diagnostics/diag_bridge.h"
#include "main_form.h"
#include "platform/messagebox.h"
#include "platform/progress_dialog.h"
#include "platform_qt/qt_message_backend.h"
#include "program_picture.h"
#include "progress_window.h"
#include "termination_signals.h"

namespace veltro {
namespace {

// Boxes of the program's parts shown as Qt message boxes. Only the buttons
// the program's boxes use are offered.
int ShowQtMessageBox(platform::HWND, std::string_view text, std::string_view caption, uint32_t type) {
  QMessageBox box;
  box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  switch (type & 0xF0) {
    case platform::MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case platform::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case platform::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case platform::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (type & 0xF) {
    case platform::MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case platform::MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case platform::MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel: return platform::IDCANCEL;
    case QMessageBox::Yes: return platform::IDYES;
    case QMessageBox::No: return platform::IDNO;
    default: return platform::IDOK;
  }
}

}  // namespace

int RunVeltro(int argc, char** argv) {
  LoadDiagLibrary();
  QApplication application(argc, argv);
  QApplication::setApplicationName("Korvane Player");
  QApplication::setWindowIcon(ProgramIcon());
  // The program ends when its main window closes, not when the splash does.
  QApplication::setQuitOnLastWindowClosed(false);
  platform_qt::InstallQtMessageBackend();
  // Headless runs keep the platform's logged boxes: nobody could answer a window.
  if (!qEnvironmentVariableIsSet("VELTRO_HEADLESS_BOXES")) platform::SetMessageBoxHook(ShowQtMessageBox);
  // The playback library's exports and index rebuilds show their progress here.
  platform::SetProgressDialogHook(OpenQtProgressWindow);
  // The AVI writer asks for the export's compressor here.
  platform::SetCompressorDialogHook(ChooseCompressor);
  DiagOutputLine("*******  Veltro.exe START  ********");

  int status = 0;
  {
    TfmMain main;
    TAboutBox about(&main);
    QObject::connect(main.Action("aAbout"), &QAction::triggered, &about, &QDialog::exec);
    bool created = false;
    bool closeAsked = false;
    TerminationSignals terminations([&] {
      // A signal during start-up closes once the window stands.
      if (created) main.close();
      else closeAsked = true;
    });
    created = main.Create();
    if (!created) {
      status = 1;
    } else {
      if (closeAsked) main.close();
      else QApplication::exec();
    }
  }
  DiagOutputLine("*******  Veltro.exe STOP  ********");
  platform::SetMessageBoxHook({});
  platform::SetProgressDialogHook({});
  platform::SetCompressorDialogHook({});
  platform_qt::RemoveQtMessageBackend();
  FreeDiagLibrary();
  return status;
}

}  // namespace veltro
