// The connection and static pages against the in-process simulator: connecting and closing, the history, the static
// values, the hardware status, the digital outputs coming back on the inputs, and the counters.
#include <QtTest>

#include <memory>

#include "DemoTestSupport.h"
#include "ostrelsim/Module.h"
#include "ostrelsim/Values.h"

namespace {

// The settings the tests rely on: the static test mode makes channel i deliver StaticTestValue(i),
// -1001 for channel 1, and probe 5 reports the hardware status 0x1F while the others report 0x00.
ostrelsim::ModuleSettings TestDevice()
{
    ostrelsim::ModuleSettings settings;
    settings.device.staticTestMode = true;
    settings.device.faultyProbe = 5;
    settings.device.faultCode = 0x1F;
    return settings;
}

} // namespace

class TMainFormConnectionTest : public QObject {
    Q_OBJECT

private:
    // The fixture is built anew for each test. The window depends on the other members, so cleanup
    // destroys it first.
    KelConfiguration config;
    std::unique_ptr<ostrelsim::Module> module;
    std::unique_ptr<DemoFolder> folder;
    std::unique_ptr<TMainForm> form;

    // The system string is the newest line as soon as the click returns, so the connection is made
    // inside the handler. The caption follows later, hence the retrying compare. A failed check
    // leaves only this helper, not the calling test.
    void Connect()
    {
        form->btnConnect->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("System string: #Ostrel-Sim;V1.20;SIM-0001#"));
        QTRY_COMPARE(form->btnConnect->text(), QStringLiteral("Disconnect"));
    }

private slots:
    // The module is started before its endpoint is asked for, and the configuration points at it
    // before the window exists, so the first click on Connect already finds the address.
    void init()
    {
        QVERIFY(config.IsLoaded());
        module = std::make_unique<ostrelsim::Module>(TestDevice());
        module->Start();
        config.PointAt(module->Endpoint());
        folder = std::make_unique<DemoFolder>();
        form = std::make_unique<TMainForm>(folder->ProgramFile());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // The window goes first, while the module still runs and the program folder still exists; a
    // window that is still connected can then close against a live device.
    void cleanup()
    {
        form.reset();
        module->Stop();
        module.reset();
        folder.reset();
    }

    void connectFillsTheHistory()
    {
        // Waits for a timer tick to replace the initial status text, so the later change to
        // "Communication started" comes from connecting.
        QTRY_COMPARE(form->statusBarMain->currentMessage(), QStringLiteral("Not initialized"));
        // Taken before the click, as the lower bound for the time the device receives.
        const QDateTime before = QDateTime::currentDateTime();
        Connect();
        // One line from loading the library and three from connecting; the rows below read from
        // newest to oldest.
        QCOMPARE(form->lbHistory->count(), 4);
        QCOMPARE(HistoryText(*form, 1), QStringLiteral("Connection established successfully."));
        QCOMPARE(HistoryText(*form, 2), QStringLiteral("Trying to establish connection."));
        QCOMPARE(HistoryText(*form, 3), QStringLiteral("KelDll loaded successfully"));
        for (int row = 0; row < 4; ++row)
            QVERIFY(!HistoryIsError(*form, row));
        QVERIFY(form->edSysString->isVisible());
        QVERIFY(form->lbSystemstring->isVisible());
        QCOMPARE(form->edSysString->text(), QStringLiteral("#Ostrel-Sim;V1.20;SIM-0001#"));
        QTRY_COMPARE(form->statusBarMain->currentMessage(), QStringLiteral("Communication started"));

        // The date and time command reached the device as "#1;yyyy;m;d;h;m;s;z#".
        const ostrelsim::DeviceClock clock = module->State().clock;
        QVERIFY(clock.set);
        // The device holds the time as separate fields; they are joined again to compare it as one
        // moment.
        const QDateTime sent(QDate(clock.year, clock.month, clock.day),
                             QTime(clock.hour, clock.minute, clock.second, clock.millisecond));
        // The time sent has to lie between the click and now. The lower bound gives way by one
        // millisecond for rounding.
        QVERIFY2(sent >= before.addMSecs(-1) && sent <= QDateTime::currentDateTime(),
                 qPrintable(sent.toString(Qt::ISODateWithMs)));
        SaveScreenshot(form.get(), QStringLiteral("readme"));

        // The same button closes an open connection. The history line is there at once; caption
        // and status bar follow with the timer.
        form->btnConnect->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Connection closed"));
        QTRY_COMPARE(form->btnConnect->text(), QStringLiteral("Connect"));
        QTRY_COMPARE(form->statusBarMain->currentMessage(), QStringLiteral("Connection closed"));
    }

    // With the module stopped the device search comes back empty, which is an error line and
    // leaves the window ready for another attempt.
    void connectWithoutDevice()
    {
        module->Stop();
        form->btnConnect->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Failed to establish connection (No devices found)"));
        QVERIFY(HistoryIsError(*form, 0));
        QTRY_COMPARE(form->statusBarMain->currentMessage(), QStringLiteral("No devices found"));
        QCOMPARE(form->btnConnect->text(), QStringLiteral("Connect"));
        // No handle is held: the next click tries again.
        module->Start();
        // The endpoint is asked for again, since a restarted module need not have the port it had
        // before.
        config.PointAt(module->Endpoint());
        Connect();
    }

    void staticValuesAndHardwareStatus()
    {
        Connect();
        form->tbControlMain->setCurrentWidget(form->tabPageStatic);
        // Channels count from 1 and index the labels directly, so element 0 is not used. The
        // labels are refreshed by a timer, so each one is waited for.
        for (uint32_t i = 1; i <= cNStaticChannels; ++i)
            QTRY_COMPARE(form->albStatic[i]->text(), QString::number(ostrelsim::StaticTestValue(i)));
        QCOMPARE(form->albStatic[1]->text(), QStringLiteral("-1001"));
        // The default label colour comes from the application's palette, so the check does not
        // depend on the desktop theme.
        const QColor normal = QApplication::palette(form->albHardStat[1]).color(QPalette::WindowText);
        for (uint32_t i = 1; i <= cNStaticChannels; ++i) {
            // Only the probe set as faulty in TestDevice deviates: its code is shown as two hex
            // digits and in red.
            QTRY_COMPARE(form->albHardStat[i]->text(), i == 5 ? QStringLiteral("0x1F") : QStringLiteral("0x00"));
            QCOMPARE(form->albHardStat[i]->palette().color(QPalette::WindowText),
                     i == 5 ? QColor(Qt::red) : normal);
        }
        // More than ten updates show that values keep arriving, not just one set after connecting.
        QTRY_VERIFY(form->ulNStaticMeasurementValueUpdates > 10);
        QTRY_VERIFY(form->lbStaticUpdates->text().endsWith(QStringLiteral(" measurement value updates")));
        QTRY_VERIFY(form->lbHardStatUpdates->text().endsWith(QStringLiteral(" hardware status updates")));
        SaveScreenshot(form.get(), QStringLiteral("static"));
    }

    // The simulated device feeds its outputs back to its inputs, so ticking an output box must
    // tick the input box of the same number after a round trip.
    void outputsComeBackOnInputs()
    {
        Connect();
        form->tbControlMain->setCurrentWidget(form->tabPageBitIO);
        // Outputs 1 and 5 share the first byte, 64 is the last bit of the eighth byte and 128 the
        // last bit of all.
        for (int i : {1, 5, 64, 128})
            form->acbDigOutputs[static_cast<size_t>(i)]->setChecked(true);
        for (int i : {1, 5, 64, 128})
            QTRY_VERIFY(form->acbDigInputs[static_cast<size_t>(i)]->isChecked());
        // Leaves time for further updates, so a wrongly set input would show before all of them
        // are checked.
        QTest::qWait(100);
        for (size_t i = 1; i <= cNBitIOs; ++i) {
            const bool on = i == 1 || i == 5 || i == 64 || i == 128;
            QCOMPARE(form->acbDigInputs[i]->isChecked(), on);
        }
        const auto outputs = module->State().outputs;
        // Output n is bit (n - 1) % 8 of byte (n - 1) / 8. Outputs 1 and 5 give 0x01 + 0x10 = 0x11
        // in byte 0; 64 gives bit 7 of byte 7 and 128 bit 7 of byte 15, both 0x80.
        QCOMPARE(outputs[0], uint8_t{0x11});
        QCOMPARE(outputs[7], uint8_t{0x80});
        QCOMPARE(outputs[15], uint8_t{0x80});
        QTRY_VERIFY(form->lbBitIOUpdates->text().endsWith(QStringLiteral(" Bit I/O updates")));
        SaveScreenshot(form.get(), QStringLiteral("bitio"));

        // Output 1 lies in the same byte, so clearing 5 must take that byte from 0x11 to 0x01 and
        // not to zero.
        form->acbDigOutputs[5]->setChecked(false);
        QTRY_VERIFY(!form->acbDigInputs[5]->isChecked());
        QVERIFY(form->acbDigInputs[1]->isChecked());
    }

    // The counters belong to the window, not to a connection: they stand still while it is closed
    // and continue from their old values after the next connect.
    void countersRunOnAcrossReconnect()
    {
        Connect();
        QTRY_VERIFY(form->ulNStaticMeasurementValueUpdates > 20 && form->ulNBitIOUpdates > 20 &&
                    form->ulNHardStatUpdates > 20);
        form->btnConnect->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Connection closed"));
        // Messages already queued when the connection closed are delivered before the counters are
        // read.
        QTest::qWait(50);
        const uint32_t statics = form->ulNStaticMeasurementValueUpdates;
        const uint32_t bitIO = form->ulNBitIOUpdates;
        const uint32_t hardStat = form->ulNHardStatUpdates;
        // Closed: nothing arrives, and what might is not counted.
        QTest::qWait(100);
        QCOMPARE(form->ulNStaticMeasurementValueUpdates, statics);
        QCOMPARE(form->ulNBitIOUpdates, bitIO);
        QCOMPARE(form->ulNHardStatUpdates, hardStat);
        // Calls the message handlers directly, as a late message would; while closed they must
        // leave the counter alone.
        form->MessageReadStatic(10);
        form->MessageBIO(10);
        form->MessageReadHardStat(10);
        QCOMPARE(form->ulNStaticMeasurementValueUpdates, statics);

        Connect();
        // Exceeding the old value by 20 rules out a restart from zero.
        QTRY_VERIFY(form->ulNStaticMeasurementValueUpdates > statics + 20);
        QTRY_VERIFY(form->ulNBitIOUpdates > bitIO + 20);
        QTRY_VERIFY(form->ulNHardStatUpdates > hardStat + 20);
        // The counter keeps running while the label lags behind it. The macro evaluates both sides
        // anew on each try, so it passes once a refresh has caught up.
        QTRY_COMPARE(form->lbStaticUpdates->text(),
                     QString::number(form->ulNStaticMeasurementValueUpdates) +
                         QStringLiteral(" measurement value updates"));
    }

    // Closing twice in a row succeeds both times and leaves the state at closed. A channel setup
    // after that is refused.
    void secondCloseUsesTheStaleHandle()
    {
        Connect();
        QVERIFY(form->cOstrel->StopAndClose());
        QCOMPARE(form->cOstrel->eConnectStat, cscConnectionClosed);
        QVERIFY(form->cOstrel->StopAndClose());
        QCOMPARE(form->cOstrel->eConnectStat, cscConnectionClosed);
        QVERIFY(!form->cOstrel->SetupStaticChannel(0x40, 1, form->Handle()));
    }

    // Refusal depends on the opcode, not on the connection: on the same open connection 0x41 is
    // refused and 0x42 accepted.
    void otherStaticOpcodesAreRefused()
    {
        Connect();
        QVERIFY(!form->cOstrel->SetupStaticChannel(0x41, 1, form->Handle()));
        QVERIFY(form->cOstrel->SetupStaticChannel(0x42, 100, form->Handle()));
    }

    // The module keeps running but stops answering. Nobody clicks in between, so both the timeout
    // and the recovery have to reach the status bar by themselves.
    void deviceLossShowsTimeout()
    {
        Connect();
        QTRY_COMPARE(form->statusBarMain->currentMessage(), QStringLiteral("Communication started"));
        module->SetSilent(true);
        QTRY_COMPARE_WITH_TIMEOUT(form->statusBarMain->currentMessage(), QStringLiteral("----- Timeout"), 5000);
        module->SetSilent(false);
        QTRY_COMPARE_WITH_TIMEOUT(form->statusBarMain->currentMessage(), QStringLiteral("Communication started"), 5000);
    }
};

QTEST_MAIN(TMainFormConnectionTest)
#include "TMainFormConnectionTest.moc"
