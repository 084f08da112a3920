// The program: the Qt application and the main dialog. The dialog's set-up runs before the window is
// first shown (it may ask for the SIP account); the application's event loop then runs until File >
// Quit, the tray's Quit or SIGTERM/SIGINT ends it. Closing the window only hides it, so the loop does
// not end with the last window.
#include <QApplication>

#include "desktop/QuitSignals.h"
#include "desktop/TarvoRemoteAgentDlg.h"

#include <cstdlib>
#include <malloc.h>

int main(int argc, char **argv)
{
    // Every call starts and ends threads of its own (the media tickers, the sound server's). glibc
    // gives threads malloc arenas of their own, up to eight a core, and keeps resident what each
    // arena has freed; with calls coming and going all day, the arenas multiply and the resident
    // memory creeps up with them, though the live heap does not. Two arenas are plenty for what
    // the threads allocate (the media threads a few small buffers per 20 ms packet). A
    // MALLOC_ARENA_MAX the user set is left as it is.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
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
