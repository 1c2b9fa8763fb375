// The dynamic page against the in-process simulator: both start chains, the status timer, the stop, the
// validation of the position edits, the CSV export, and a device that fails mid-way.
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "DemoTestSupport.h"
#include "ReplyRewritingProxy.h"
#include "ostrelsim/Module.h"
#include "ostrelsim/Values.h"

namespace {

// The CSV text the values of the simulator's generator give: probes as listed, values 0..n-1.
QByteArray ExpectedCsv(const std::vector<uint32_t>& probes, uint32_t n)
{
    // One header line, then one line per sample with a column per probe. For probes 10 and 48 the
    // header is "T10;T48"; with n = 0 it is all there is.
    QByteArray text;
    for (size_t c = 0; c < probes.size(); ++c)
        text += (c ? ";T" : "T") + QByteArray::number(probes[c]);
    text += "\r\n";
    // The expected value depends only on the probe and the sample index k, so a lost, doubled or
    // swapped sample shows as a difference in the text.
    for (uint32_t k = 0; k < n; ++k) {
        for (size_t c = 0; c < probes.size(); ++c)
            text += (c ? ";" : "") + QByteArray::number(ostrelsim::DynamicValue(probes[c], k));
        // The last line is terminated too, so n samples give n + 1 line ends.
        text += "\r\n";
    }
    return text;
}

// A file that cannot be opened reads as empty. ExpectedCsv holds at least one line end, so a
// missing file cannot pass for a correct one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts accepted and refused commands alike, so an unchanged sum means that no text command
// reached the device, not merely that none succeeded.
uint64_t TextCommands(const ostrelsim::Module& module)
{
    const ostrelsim::Counters c = module.GetCounters();
    return c.textCommandsAccepted + c.textCommandsRefused;
}

// Both ends are included: Range(1, 3) gives 1, 2, 3.
std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

} // namespace

class TMainFormDynamicTest : public QObject {
    Q_OBJECT

private:
    // The proxy is set only in tests that change replies; otherwise the library talks to the
    // module directly.
    KelConfiguration config;
    std::unique_ptr<ostrelsim::Module> module;
    std::unique_ptr<ReplyRewritingProxy> proxy;
    std::unique_ptr<DemoFolder> folder;
    std::unique_ptr<TMainForm> form;

    // Brings the window to a connected dynamic page. Each test calls it itself rather than through
    // init, because the module settings, the proxy and the buffer size have to be fixed before the
    // library connects.
    void Open(ostrelsim::ModuleSettings settings, bool throughProxy = false, uint32_t bufferSize = 800)
    {
        QVERIFY(config.IsLoaded());
        module = std::make_unique<ostrelsim::Module>(std::move(settings));
        module->Start();
        if (throughProxy) {
            // Without a rewrite function the replies pass unchanged, so the connection is made
            // normally and a test sets its rewrite afterwards.
            proxy = std::make_unique<ReplyRewritingProxy>(module->Port(), nullptr);
            config.PointAt(proxy->Endpoint(), bufferSize);
        } else {
            config.PointAt(module->Endpoint(), bufferSize);
        }
        folder = std::make_unique<DemoFolder>();
        form = std::make_unique<TMainForm>(folder->ProgramFile());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->tbControlMain->setCurrentWidget(form->tabPageDynamic);
        form->btnConnect->click();
        QTRY_COMPARE(form->btnConnect->text(), QStringLiteral("Disconnect"));
        // The start button is enabled by the status timer, not by the connect itself. A click on a
        // disabled button does nothing, so the tests must not go on before this.
        QTRY_VERIFY(form->btnDynTimeStart->isEnabled());
    }

    // Sets every box one way or the other, so the three probes ticked by default are cleared
    // unless listed. An empty list clears them all.
    void Select(const std::vector<uint32_t>& probes)
    {
        for (size_t i = 1; i <= cNDynChannels; ++i)
            form->acbDynChUsed[i]->setChecked(std::find(probes.begin(), probes.end(), i) != probes.end());
    }

    // Stores the CSV file; returns the message shown.
    QString Store()
    {
        // The store button is enabled by a timer tick once there is something to store. This
        // helper returns a string, so it cannot use QVERIFY; it returns a text that no comparison
        // with an expected message accepts.
        if (!QTest::qWaitFor([this] { return form->btnDyn1ValuesStore->isEnabled(); }, 5000))
            return QStringLiteral("the Store button stayed disabled");
        // The message box opens during the click, so the click is handed over as a function and
        // the box is answered while it runs.
        return AnswerMessageBox([this] { form->btnDyn1ValuesStore->click(); });
    }

private slots:
    // Takes the chain down from the window towards the device: the window first, then the relay,
    // then the module the relay talks to.
    void cleanup()
    {
        form.reset();
        proxy.reset();
        // A test that never calls Open has no module to stop.
        if (module)
            module->Stop();
        module.reset();
        folder.reset();
    }

    void initialPage()
    {
        Open({});
        // Forty-eight probes, and element 0 unused so that the index is the probe number.
        QCOMPARE(form->acbDynChUsed.size(), size_t{49});
        for (size_t i = 1; i <= cNDynChannels; ++i) {
            QCOMPARE(form->acbDynChUsed[i]->objectName(), QStringLiteral("cbDynCh%1").arg(i));
            QCOMPARE(form->acbDynChUsed[i]->text(), QStringLiteral("T%1").arg(i));
            QCOMPARE(form->acbDynChUsed[i]->isChecked(), i <= 3);
        }
        // T16 heads column 1's last row, T17 column 2's first.
        QCOMPARE(form->acbDynChUsed[17]->x(), 67);
        // The rows of a column are 23 pixels apart and start at y = 30. T16 is row 15 counted from
        // zero, 30 + 15 * 23 = 375, and T17 is back at 30 one column further right.
        QCOMPARE(form->acbDynChUsed[17]->y(), 30);
        QCOMPARE(form->acbDynChUsed[16]->y(), 30 + 15 * 23);
        // The trigger list offers far more channels than the 48 that can be recorded.
        QCOMPARE(form->cbDyn1PosTrgChannel->count(), 256);
        QCOMPARE(form->cbDyn1PosTrgChannel->currentText(), QStringLiteral("T1"));
        QVERIFY(form->rbDynTime1ms->isChecked());
        QCOMPARE(form->seDynTimeNValues->value(), 10000);
        // The default texts of the edits have to be marked valid without anyone editing them, or
        // the position-controlled start would be refused at first.
        QVERIFY(form->bDyn1DivisorValid && form->bDyn1StartValid && form->bDyn1DistanceValid &&
                form->bDyn1StopValid);
        QVERIFY(!form->btnDyn1Stop->isEnabled());
        QVERIFY(!form->btnDyn1ValuesStore->isEnabled());
    }

    // Follows one recording from the start click to the stored file: the start chain, the states
    // shown while it runs, the final counts and the CSV text.
    void timeControlledRecordingOfThreeProbes()
    {
        Open({});
        form->seDynTimeNValues->setValue(2000);
        form->btnDynTimeStart->click();
        // The whole start chain runs inside the click. With the newest line on top its steps read
        // from the bottom up: channel list, trigger definition, measurement definition, trigger
        // activation.
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: Trigger 1 activated successfully"));
        QCOMPARE(HistoryText(*form, 1), QStringLiteral("Dynamic measurement 1 defined successfully."));
        QCOMPARE(HistoryText(*form, 2), QStringLiteral("Dynamic measurement: Trigger 1 defined successfully"));
        QCOMPARE(HistoryText(*form, 3), QStringLiteral("Dynamic measurement: channel list 1 written successfully."));
        QCOMPARE(module->State().channelList, Range(1, 3));
        QCOMPARE(module->State().valuesDefined, 2000u);

        bool sawActive = false, sawTriggerActive = false;
        QElapsedTimer clock;
        clock.start();
        // Active is a passing state, so the loop samples the page every 20 ms instead of waiting
        // for one condition. At the default 1 ms per value, 2000 values take about 2 s; the 15 s
        // limit only ends a recording that hangs.
        while (!form->cbDyn1BufferFull->isChecked() && clock.elapsed() < 15000) {
            QTest::qWait(20);
            if (form->cbDyn1Active->isChecked() && !form->cbDyn1BufferFull->isChecked()) {
                sawActive = true;
                // While the measurement is shown as active it must be possible to stop it.
                QVERIFY(form->btnDyn1Stop->isEnabled());
                // Takes the picture only once the count has left zero, so that it shows a
                // recording in progress.
                if (form->lbDynValuesPerChannelReceived->text() != QStringLiteral("0 values per channel received"))
                    SaveScreenshot(form.get(), QStringLiteral("dynamic-recording"));
            }
            sawTriggerActive = sawTriggerActive || form->cbDynTrg1Active->isChecked();
        }
        // The end state alone would not prove that the page ever showed the measurement running.
        QVERIFY(sawActive);
        QVERIFY(sawTriggerActive);
        QVERIFY(form->cbDyn1BufferFull->isChecked());
        QVERIFY(form->cbDyn1WasActive->isChecked());
        QVERIFY(form->cbDyn1ValueStored->isChecked());
        // A value has 4 bytes, so 2000 per channel are 8000 bytes; three probes make 6000 values
        // and 24000 bytes.
        QTRY_COMPARE(form->lbDynValuesPerChannelReceived->text(), QStringLiteral("2000 values per channel received"));
        QTRY_COMPARE(form->lbDynBytesPerChannelReceived->text(), QStringLiteral("8000 bytes per channel received"));
        QTRY_COMPARE(form->lbDynValuesReceived->text(), QStringLiteral("6000 values received"));
        QTRY_COMPARE(form->lbDynBytesReceived->text(), QStringLiteral("24000 bytes received"));
        // The active mark and the stop button may follow only with a later tick than the full
        // buffer, so they are waited for.
        QTRY_VERIFY(!form->cbDyn1Active->isChecked());
        QTRY_VERIFY(!form->btnDyn1Stop->isEnabled());
        SaveScreenshot(form.get(), QStringLiteral("dynamic"));

        // An earlier file is replaced.
        {
            // The old file is longer than the new one can be: a 32-bit value prints in at most 11
            // characters, so 2000 rows of at most 37 stay near 74000 bytes. Any remainder of the
            // old content would show. The inner block closes the file before it is stored again.
            QFile old(folder->CsvFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(100000, 'x'));
        }
        QCOMPARE(Store(), QStringLiteral("Dynamic measurement values successfully written to ") +
                              folder->CsvFile() + QStringLiteral("."));
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement values successfully written to ") +
                                            folder->CsvFile() + QStringLiteral("."));
        QVERIFY(!HistoryIsError(*form, 0));
        const QByteArray csv = ReadFile(folder->CsvFile());
        QVERIFY(csv.startsWith("T1;T2;T3\r\n"));
        // The header and 2000 value rows.
        QCOMPARE(csv.count("\r\n"), 2001);
        QCOMPARE(csv, ExpectedCsv(Range(1, 3), 2000));
    }

    // Ends a recording by hand and checks that the file holds exactly what had arrived by then.
    void stopEndsTheRecording()
    {
        Open({});
        Select({10, 48});
        // At 10 ms per value the default of 10000 values would take 100 s, so the recording is
        // sure to be running when Stop is clicked.
        form->rbDynTime10ms->setChecked(true);
        form->btnDynTimeStart->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: Trigger 1 activated successfully"));
        // The list carries the probe numbers themselves, gaps included.
        QCOMPARE(module->State().channelList, (std::vector<uint32_t>{10, 48}));
        QTRY_VERIFY(form->btnDyn1Stop->isEnabled());
        form->btnDyn1Stop->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement 1 successfully stopped."));
        QTRY_VERIFY(!form->cbDyn1Active->isChecked());
        QTRY_VERIFY(!form->btnDyn1Stop->isEnabled());
        uint32_t position = 0;
        QVERIFY(form->cOstrel->GetDynBytesReceived(0x60, position));
        // Values may still be on their way after the stop. The recording has settled when the
        // bytes the library holds per channel equal the values read from the device times 4. The
        // call in the condition refreshes the position on each try.
        QTRY_VERIFY(form->cOstrel->GetDynBytesReceived(0x60, position) && module->State().valuesRead * 4 == position);
        Store();
        // The position counts bytes of one channel, so 400 bytes would mean 100 rows.
        QCOMPARE(ReadFile(folder->CsvFile()), ExpectedCsv({10, 48}, position / 4));
    }

    // The widest recording: all probes at once, to check the order of the columns and the totals
    // over all channels.
    void recordingOfFortyEightProbes()
    {
        ostrelsim::ModuleSettings settings;
        // Samples are produced without waiting for the set rate, so the test is not tied to the
        // duration of a real measurement.
        settings.device.sampleTiming = ostrelsim::SampleTiming::Immediate;
        Open(settings);
        Select(Range(1, 48));
        form->rbDynTime100us->setChecked(true);
        form->seDynTimeNValues->setValue(1000);
        form->btnDynTimeStart->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: Trigger 1 activated successfully"));
        QCOMPARE(module->State().channelList, Range(1, 48));
        QTRY_COMPARE_WITH_TIMEOUT(form->lbDynValuesPerChannelReceived->text(),
                                  QStringLiteral("1000 values per channel received"), 20000);
        // 48 probes with 1000 values each are 48000 values, and at 4 bytes each 192000 bytes.
        QTRY_COMPARE(form->lbDynValuesReceived->text(), QStringLiteral("48000 values received"));
        QTRY_COMPARE(form->lbDynBytesReceived->text(), QStringLiteral("192000 bytes received"));
        Store();
        QCOMPARE(ReadFile(folder->CsvFile()), ExpectedCsv(Range(1, 48), 1000));
    }

    // The second start chain: samples are triggered by position instead of time, with settings
    // taken from the edits. Apart from the trigger the recording has to end in the same kind of
    // file.
    void positionControlledRecording()
    {
        ostrelsim::ModuleSettings settings;
        settings.device.sampleTiming = ostrelsim::SampleTiming::Immediate;
        Open(settings);
        form->seDynPosNValues->setValue(500);
        form->cbDyn1PosTrgChannel->setCurrentIndex(1);
        // A comma is accepted as the decimal separator.
        form->editDyn1Divisor->setText(QStringLiteral("2,5"));
        QVERIFY(form->bDyn1DivisorValid);
        // A single asterisk is a valid stop value, though it is no number; two of them are
        // refused.
        form->editDyn1PosTriggerStop->setText(QStringLiteral("*"));
        QVERIFY(form->bDyn1StopValid);
        form->btnDynPosStart->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: Trigger 1 activated successfully"));
        // The trigger is defined two steps before it is activated, as in the time-controlled
        // chain.
        QCOMPARE(HistoryText(*form, 2), QStringLiteral("Dynamic measurement: Trigger 1 defined successfully"));
        QCOMPARE(module->State().valuesDefined, 500u);
        QTRY_COMPARE_WITH_TIMEOUT(form->lbDynValuesPerChannelReceived->text(),
                                  QStringLiteral("500 values per channel received"), 20000);
        Store();
        QCOMPARE(ReadFile(folder->CsvFile()), ExpectedCsv(Range(1, 3), 500));
    }

    // One edit at a time gets a bad text and is restored afterwards, so the message always
    // concerns the edit under test. The start must fail on the validity flags alone, before a
    // command goes out.
    void invalidPositionSettingsAreRefusedBeforeSending()
    {
        Open({});
        // The colour an edit has to return to once its text is valid again.
        const QColor normal = QApplication::palette(form->editDyn1Divisor).color(QPalette::Text);
        struct Case {
            QLineEdit* edit;
            QString text;
            QString line;
        };
        // The divisor is tried with zero, with zero written with a comma, which can be read as a
        // number but is still refused, and with a text that is no number. A distance of zero is
        // refused as well.
        const Case cases[] = {
            {form->editDyn1Divisor, QStringLiteral("0"), QStringLiteral("Dynamic measurement: Divisor is invalid. Cannot start.")},
            {form->editDyn1Divisor, QStringLiteral("0,0"), QStringLiteral("Dynamic measurement: Divisor is invalid. Cannot start.")},
            {form->editDyn1Divisor, QStringLiteral("x"), QStringLiteral("Dynamic measurement: Divisor is invalid. Cannot start.")},
            {form->editDyn1PosTriggerStart, QStringLiteral("abc"), QStringLiteral("Dynamic measurement: Start value is invalid. Cannot start.")},
            {form->editDyn1PosTriggerDistance, QStringLiteral("0"), QStringLiteral("Dynamic measurement: Distance value is invalid. Cannot start.")},
            {form->editDyn1PosTriggerStop, QStringLiteral("**"), QStringLiteral("Dynamic measurement: Stop value is invalid. Cannot start.")},
        };
        for (const Case& c : cases) {
            const QString before = c.edit->text();
            c.edit->setText(c.text);
            // The edit is checked while its text changes, so the colour is there without waiting.
            QCOMPARE(c.edit->palette().color(QPalette::Text), QColor(Qt::red));
            // The timer controls the button; clicked while disabled, it would add no history line
            // and the check below would read an older one.
            QTRY_VERIFY(form->btnDynPosStart->isEnabled());
            const uint64_t commands = TextCommands(*module);
            const uint64_t requests = module->GetCounters().requestsReceived;
            form->btnDynPosStart->click();
            QCOMPARE(HistoryText(*form, 0), c.line);
            QVERIFY(HistoryIsError(*form, 0));
            // A refused start leaves no channels set up.
            QCOMPARE(form->ulDynChannels, 0u);
            // A command sent by mistake would need a moment to reach the device and be counted.
            QTest::qWait(20);
            QCOMPARE(TextCommands(*module), commands);
            (void)requests;
            c.edit->setText(before);
            QCOMPARE(c.edit->palette().color(QPalette::Text), normal);
        }
        // The point works as well as the comma.
        form->editDyn1Divisor->setText(QStringLiteral("2.5"));
        QVERIFY(form->bDyn1DivisorValid);
        form->editDyn1Divisor->setText(QStringLiteral("x"));
        form->btnDynPosStart->click();
        SaveScreenshot(form.get(), QStringLiteral("dynamic-invalid"));
    }

    // Point and comma both work whatever the locale says, so a text typed under one setting means
    // the same under another. The function is static and needs neither window nor module.
    void decimalSeparatorOfTheLocale()
    {
        float value = 0;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(TMainForm::ConvertFloatString(QStringLiteral("2.5"), value));
        QCOMPARE(value, 2.5f);
        QVERIFY(TMainForm::ConvertFloatString(QStringLiteral("2,5"), value));
        QCOMPARE(value, 2.5f);
        // The comma has to be accepted here too, although this locale's own separator is the
        // point.
        QLocale::setDefault(QLocale::c());
        QVERIFY(TMainForm::ConvertFloatString(QStringLiteral("2,5"), value));
        QCOMPARE(value, 2.5f);
        // A second separator is not taken for digit grouping; the text is refused.
        QVERIFY(!TMainForm::ConvertFloatString(QStringLiteral("1.2.3"), value));
        QVERIFY(!TMainForm::ConvertFloatString(QString(), value));
    }

    // With all probes cleared the start ends before the first step of the chain, so the device
    // sees no command.
    void noChannelSelected()
    {
        Open({});
        Select({});
        const uint64_t commands = TextCommands(*module);
        form->btnDynTimeStart->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: no measurement channel selected"));
        QVERIFY(HistoryIsError(*form, 0));
        QTest::qWait(20);
        QCOMPARE(TextCommands(*module), commands);
    }

    // The device itself accepts the list; only its reply is turned into an error on the way back.
    // The chain has to judge by the reply and stop there.
    void refusedChannelListEndsTheChain()
    {
        Open({}, true);
        // Replies to the channel list come on channel 0x22; records of other channels pass
        // untouched.
        proxy->SetRewrite([](uint8_t channel, std::string& payload) {
            if (channel == 0x22)
                payload = "#1#";
        });
        const uint64_t commands = TextCommands(*module);
        form->btnDynTimeStart->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: failed to write channel list 1 (#1#)."));
        QVERIFY(HistoryIsError(*form, 0));
        QTest::qWait(50);
        // Exactly one more command, the channel list: the definition of the trigger and all later
        // steps were not sent.
        QCOMPARE(TextCommands(*module), commands + 1);
        // The timer runs again after the failed chain.
        QVERIFY(form->tmrUpdateDynMeas->isActive());
    }

    // Two kinds of malformed replies at once: a text without its frame must count as a failed
    // command, and a status word that is too short must be ignored rather than shown.
    void repliesOutsideTheFrameAreFailures()
    {
        Open({}, true);
        // Channel 0x30 answers the trigger definition and 0x44 carries status words. The channel
        // list is answered normally, so the chain gets one step further than in the test before.
        proxy->SetRewrite([](uint8_t channel, std::string& payload) {
            if (channel == 0x30)
                payload = "OK";  // no "#" frame
            if (channel == 0x44)
                payload.resize(2);  // a status word cut short
        });
        QTRY_VERIFY(form->btnDynTimeStart->isEnabled());
        // The box is ticked by hand as a marker. A usable status word would overwrite it, so if it
        // is still ticked at the end, no short one was taken over.
        form->cbDynTrg1Active->setChecked(true);
        form->btnDynTimeStart->click();
        // The history shows the reply as received, between the brackets.
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: Failed to define Trigger 1 (OK)."));
        // Short status words change nothing.
        QTest::qWait(600);
        QVERIFY(form->cbDynTrg1Active->isChecked());
        QVERIFY(!form->cbDyn1Active->isChecked());
    }

    // The string given to WriteDownCommandS is both the command and the place for the reply. A
    // reply longer than the window's buffer is cut at cMaxStdBufSize and the call still succeeds.
    void replyLongerThanTheReplyBuffer()
    {
        // A buffer size well above the default of 800 leaves room for the long reply, so the only
        // limit at work is the one under test.
        Open({}, true, 4000);
        proxy->SetRewrite([](uint8_t channel, std::string& payload) {
            // The replacement is 1702 characters long with its two frame signs.
            if (channel == 0x05)
                payload = "#" + std::string(1700, 'y') + "#";
        });
        std::string text = "#1#";
        QVERIFY(form->cOstrel->WriteDownCommandS(0x05, text));
        QCOMPARE(text.size(), size_t{cMaxStdBufSize});
    }

    // The device falls silent during a recording. The window has to stay responsive, keep what it
    // has received and recover when the device answers again.
    void silentDeviceMidMeasurement()
    {
        Open({});
        // At 1 ms per value this would take 100 s, so the recording cannot finish before the
        // device is silenced.
        form->seDynTimeNValues->setValue(100000);
        form->btnDynTimeStart->click();
        QCOMPARE(HistoryText(*form, 0), QStringLiteral("Dynamic measurement: Trigger 1 activated successfully"));
        // Makes sure that there is data to store later.
        QTRY_VERIFY(module->State().valuesRead > 200);
        module->SetSilent(true);
        QTRY_COMPARE_WITH_TIMEOUT(form->statusBarMain->currentMessage(), QStringLiteral("----- Timeout"), 5000);
        // The window stays usable: no tick waits on the silent device.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i) {
            form->tbControlMain->setCurrentIndex(i % 4);
            QTest::qWait(50);
        }
        // The ten waits add up to 500 ms, which leaves one second for all other work. A tick that
        // blocked until a timeout would soon use that up.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        form->tbControlMain->setCurrentWidget(form->tabPageDynamic);
        // No new measurement can be started while the device does not answer.
        QTRY_VERIFY(!form->btnDynTimeStart->isEnabled());
        SaveScreenshot(form.get(), QStringLiteral("dynamic-timeout"));

        uint32_t position = 0;
        // The position can be read although the device is silent, as it describes data that has
        // already arrived. It no longer moves, so it also gives the number of rows to expect.
        QVERIFY(form->cOstrel->GetDynBytesReceived(0x60, position));
        QVERIFY(position > 0);
        Store();
        QCOMPARE(ReadFile(folder->CsvFile()), ExpectedCsv(Range(1, 3), position / 4));
        module->SetSilent(false);
        QTRY_COMPARE_WITH_TIMEOUT(form->statusBarMain->currentMessage(), QStringLiteral("Communication started"), 5000);
    }

    // Storing fails because the folder is read-only. The failure must be reported in the box and
    // in the history, leave no file behind and not prevent a later attempt.
    void unwritableCsvIsReported()
    {
        ostrelsim::ModuleSettings settings;
        settings.device.sampleTiming = ostrelsim::SampleTiming::Immediate;
        Open(settings);
        form->seDynTimeNValues->setValue(100);
        form->btnDynTimeStart->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->lbDynValuesPerChannelReceived->text(),
                                  QStringLiteral("100 values per channel received"), 10000);
        QTRY_VERIFY(form->btnDyn1ValuesStore->isEnabled());
        // Without write permission on the folder no new file can be created in it.
        QVERIFY(chmod(QFile::encodeName(folder->Path()).constData(), 0555) == 0);
        QString message;
        {
            // A process with the capability to override file permissions, such as one run by root,
            // would write in spite of the mode. It is given up only for the duration of the click.
            WithoutDacOverride readOnly;
            message = AnswerMessageBox([this] { form->btnDyn1ValuesStore->click(); });
        }
        // The permission is restored before the checks: a failing check leaves the function, and
        // the folder could then not be emptied in cleanup.
        chmod(QFile::encodeName(folder->Path()).constData(), 0755);
        const QString expected = QStringLiteral("Dynamic measurement: cannot write DynValues.csv (") +
                                 folder->CsvFile() + QStringLiteral(").");
        QCOMPARE(message, expected);
        QCOMPARE(HistoryText(*form, 0), expected);
        QVERIFY(HistoryIsError(*form, 0));
        // Not even an empty file may remain.
        QVERIFY(!QFile::exists(folder->CsvFile()));
        // The window goes on.
        QCOMPARE(Store(), QStringLiteral("Dynamic measurement values successfully written to ") +
                              folder->CsvFile() + QStringLiteral("."));
    }
};

QTEST_MAIN(TMainFormDynamicTest)
#include "TMainFormDynamicTest.moc"
