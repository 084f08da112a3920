// The desktop's compiled-in resources (desktop/res/desktop.qrc).
#pragma once

class QIcon;
class QPixmap;

// Registers the resources once; safe to call repeatedly.
void InitDesktopResources();

// Resource paths.
inline constexpr char kStatusIconsPath[] = ":/res/status_icons.bmp";
inline constexpr char kAppIconPath[] = ":/res/tarvo.png";  // IDR_MAINFRAME

// The program's icon (IDR_MAINFRAME), for the main window and the dialogs that show it.
QIcon AppIcon();
