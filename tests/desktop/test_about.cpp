// The About box: its texts, the icon, the layout of its template, and OK closing it.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "desktop/AboutDlg.h"
#include "desktop/DialogUnits.h"
#include "desktop/res/AboutTemplate.h"

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    // A plain dark cyan square serves as the owner's icon, so the icon shown in the box can be
    // checked by the colour of its middle pixel, whatever scaling it received.
    void showsNameVersionAndIcon()
    {
        QWidget owner;
        QPixmap iconImage(32, 32);
        iconImage.fill(Qt::darkCyan);
        owner.setWindowIcon(QIcon(iconImage));
        CAboutDlg dlg(&owner);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About Tarvo Remote Agent"));
        auto *version = GetDlgItemAs<QLabel>(&dlg, IDC_ABOUT_VERSION);
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("TarvoRemoteAgent, Version 1.0.0.2"));
        // Plain text format means the version string is never read as markup.
        QCOMPARE(version->textFormat(), Qt::PlainText);
        // The whole text fits in its place at the dialog's font.
        QVERIFY2(version->sizeHint().width() <= version->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(version->sizeHint().width()).arg(version->width())));

        auto *icon = GetDlgItemAs<QLabel>(&dlg, IDC_ABOUT_ICON);
        QVERIFY(icon);
        // The owner's icon, scaled into the icon's place.
        const QImage shown = icon->pixmap().toImage();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::darkCyan));
        // The icon and the box are both placed from template dialog units, so they follow the
        // dialog's font.
        QCOMPARE(icon->geometry(), DluToPixels(&dlg, 14, 14, 20, 20));
        QCOMPARE(dlg.size(), DluToPixels(&dlg, 0, 0, 170, 62).size());

        auto *ok = GetDlgItemAs<QPushButton>(&dlg, kAcceptButtonId);
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QVERIFY(dlg.rect().contains(ok->geometry()));
    }

    void okAndEnterClose()
    {
        // The box is run modally twice, closed once by clicking OK and once by Return, which
        // reaches OK because OK is the default button; each action is queued with a zero timer so
        // it runs inside exec.
        for (const bool byKey : {false, true}) {
            CAboutDlg dlg;
            QTimer::singleShot(0, &dlg, [&] {
                if (byKey)
                    QTest::keyClick(&dlg, Qt::Key_Return);
                else
                    GetDlgItemAs<QPushButton>(&dlg, kAcceptButtonId)->click();
            });
            QTimer::singleShot(3000, &dlg, &QDialog::reject);  // a box that stays open fails below
            QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        }
    }
};

QTEST_MAIN(AboutTest)
#include "test_about.moc"
