// The program: the Qt application and the main dialog. The dialog's set-up runs before the window is
// first shown (it may ask for the SIP account); the application's event loop then runs until File >
// Quit, the tray's Quit or SIGTERM/SIGINT ends it. Closing the window only hides it, so the loop does
// not end with the last window.
#include <QApplication>

#include "desktop/QuitSignals.h"
#include "desktop/TarvoRemoteAgentDlg.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvoRemoteAgent"));
    QApplication::setQuitOnLastWindowClosed(false);

    CQuitSignals quitSignals;
    quitSignals.Install();
    {
        CTarvoRemoteAgentDlg dialog;
        // A signal ends the program as File > Quit does: "AGENTSTS=0", then the teardown. Further
        // signals while that runs change nothing.
        bool quitting = false;
        QObject::connect(&quitSignals, &CQuitSignals::quitRequested, &dialog, [&](int) {
            if (quitting)
                return;
            quitting = true;
            dialog.OnFileQuit();
        });
        dialog.OnInitDialog();
        // A signal that arrived during the set-up (while the options dialog ran) has quit already.
        if (!quitting) {
            dialog.show();
            QApplication::exec();
        }
        dialog.OnDestroy();
    }
    return 0;
}
