// The binding and the window's start-up and close: the binding against stand-in libraries that count
// every call, the version record of the program file, and a close before any connection.
#include <QtTest>

#include <dlfcn.h>

#include "DemoTestSupport.h"
#include "TCKelDll.h"

namespace {

// The build sets both folders. The library in the second one lacks the export F_KEL_GetDwordValue,
// which gives the tests a library that loads but does not bind completely.
const QString kComplete = QStringLiteral(KEL_STUB_COMPLETE_FOLDER);
const QString kIncomplete = QStringLiteral(KEL_STUB_INCOMPLETE_FOLDER);

// RTLD_NOLOAD yields a handle only if the library is already in the process, so asking for the
// count never loads it. Zero therefore means either "not loaded" or "loaded and not called".
uint32_t StubCalls(const QString& folder)
{
    void* library = dlopen((folder + QStringLiteral("/libKelDll.so")).toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return 0;
    // The counter is an export of the stub alone; without it the count reads as zero.
    auto calls = reinterpret_cast<uint32_t (*)()>(dlsym(library, "KelStub_Calls"));
    const uint32_t n = calls ? calls() : 0;
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose each query
    // would keep the library resident after its binding is gone.
    dlclose(library);
    return n;
}

std::string LibraryIn(const QString& folder) { return (folder + QStringLiteral("/libKelDll.so")).toStdString(); }

} // namespace

class TCKelDllTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order of their declaration, so no window has used the complete
    // library yet and the count can be compared with plain zero. Later tests compare with a count
    // they took beforehand.
    void loadsAndBindsAllNineteen()
    {
        TCKelDll binding;
        QVERIFY(binding.hdriver == nullptr);
        QVERIFY(binding.Load(LibraryIn(kComplete)));
        QVERIFY(binding.hdriver != nullptr);
        QVERIFY(binding.IsBound());
        QCOMPARE(StubCalls(kComplete), 0u);
    }

    // Load reports failure for a single missing export, yet goes on through the rest of the list
    // and keeps the handle. IsBound, not hdriver, is therefore what tells whether the entry points
    // may be used.
    void missingExportFailsAfterLookingUpAll()
    {
        TCKelDll binding;
        QVERIFY(!binding.Load(LibraryIn(kIncomplete)));
        // The library stays loaded, the missing entry point null, every other one was looked up.
        QVERIFY(binding.hdriver != nullptr);
        QVERIFY(binding.F_KEL_GetDwordValue == nullptr);
        QVERIFY(!binding.IsBound());
        // The casts let function pointers of different signatures share one array. These eighteen
        // and F_KEL_GetDwordValue make up the nineteen.
        const void* others[] = {
            reinterpret_cast<void*>(binding.F_KEL_GetVersion), reinterpret_cast<void*>(binding.F_KEL_EnumerateDevices),
            reinterpret_cast<void*>(binding.F_KEL_GetDeviceInfo), reinterpret_cast<void*>(binding.F_KEL_OpenDevice),
            reinterpret_cast<void*>(binding.F_KEL_InitDevice), reinterpret_cast<void*>(binding.F_KEL_Start),
            reinterpret_cast<void*>(binding.F_KEL_Stop), reinterpret_cast<void*>(binding.F_KEL_ReadStatic),
            reinterpret_cast<void*>(binding.F_KEL_WriteCommand), reinterpret_cast<void*>(binding.F_KEL_GetDeviceState),
            reinterpret_cast<void*>(binding.F_KEL_CloseDevice),
            reinterpret_cast<void*>(binding.F_KEL_SetNotificationMessage),
            reinterpret_cast<void*>(binding.F_KEL_SetupStaticChannel),
            reinterpret_cast<void*>(binding.F_KEL_SetupExtendedDynamicChannel),
            reinterpret_cast<void*>(binding.F_KEL_AttachSubChannelBuffer),
            reinterpret_cast<void*>(binding.F_KEL_DetachSubChannelBuffers),
            reinterpret_cast<void*>(binding.F_KEL_GetPosition), reinterpret_cast<void*>(binding.F_KEL_RefreshChannel),
        };
        for (const void* entry : others)
            QVERIFY(entry != nullptr);
    }

    // Here the handle stays null, unlike after a load that only lacks an export.
    void missingLibraryFails()
    {
        TCKelDll binding;
        QVERIFY(!binding.Load("/nonexistent/libKelDll.so"));
        QVERIFY(binding.hdriver == nullptr);
    }

    // Once loaded, Load returns true at once, whatever path it gets.
    void secondLoadNeitherReloadsNorLooksUp()
    {
        TCKelDll binding;
        QVERIFY(binding.Load(LibraryIn(kComplete)));
        void* const handle = binding.hdriver;
        binding.F_KEL_Stop = nullptr;  // a second lookup would bind it again
        // This path names the library that cannot be bound completely. Success with the same
        // handle shows that the path was not used.
        QVERIFY(binding.Load(LibraryIn(kIncomplete)));
        QCOMPARE(binding.hdriver, handle);
        QVERIFY(binding.F_KEL_Stop == nullptr);
        QVERIFY(binding.Load(std::string()));
    }

    // With an incomplete binding the window must not call even the entry points that were found:
    // neither on creation, nor on a click on Connect, nor from its timers, nor on closing.
    void incompleteLibraryMakesNoCall()
    {
        const uint32_t before = StubCalls(kIncomplete);
        // The folder of the program path decides which library the window loads.
        TMainForm form(kIncomplete + QStringLiteral("/KelDll_Demo"));
        form.show();
        // Row 0 is the newest entry, so older lines move down with each new one. The load failure
        // is an ordinary line, not one marked as an error.
        QCOMPARE(HistoryText(form, 0), QStringLiteral("Cannot load KelDll"));
        QVERIFY(!HistoryIsError(form, 0));
        // The version text would follow this separator; nothing follows because the library is not
        // asked for it.
        QVERIFY(form.windowTitle().endsWith(QStringLiteral(" ### ")));
        form.btnConnect->click();
        // The click handler adds both lines before it returns, so no waiting is needed here.
        QCOMPARE(HistoryText(form, 1), QStringLiteral("Trying to establish connection."));
        QCOMPARE(HistoryText(form, 0), QStringLiteral("Failed to establish connection (Not initialized)"));
        QVERIFY(HistoryIsError(form, 0));
        // Gives the timers time to tick, as a tick could still change the caption.
        QTest::qWait(100);
        QCOMPARE(form.btnConnect->text(), QStringLiteral("Connect"));
        // The window stays usable: its pages switch, its timers run.
        form.tbControlMain->setCurrentIndex(3);
        QTRY_COMPARE(form.statusBarMain->currentMessage(), QStringLiteral("Not initialized"));
        form.close();
        QCOMPARE(StubCalls(kIncomplete), before);
    }

    // Creating the window may call the library, so the baseline is taken after that. From then on
    // neither the timers nor the close may add a call, since no device was opened.
    void closingBeforeAnyConnectionCallsNothing()
    {
        TMainForm form(kComplete + QStringLiteral("/KelDll_Demo"));
        form.show();
        QCOMPARE(HistoryText(form, 0), QStringLiteral("KelDll loaded successfully"));
        const uint32_t afterCreate = StubCalls(kComplete);
        QTest::qWait(300);  // both timers tick
        form.close();
        QCOMPARE(StubCalls(kComplete), afterCreate);
    }

    // Time, milliseconds, the error mark and the text make up a line, for example "12:34:56 : 789
    // -- Error -- an error".
    void historyLineFormat()
    {
        TMainForm form(kComplete + QStringLiteral("/KelDll_Demo"));
        form.AddHistoryEntry(QStringLiteral("an error"), true);
        const QString line = form.lbHistory->item(0)->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d : \\d{3} -- Error -- an error$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        // The first entry is the load result written on creation.
        QCOMPARE(form.lbHistory->count(), 2);
    }

    void versionRecordOfTheProgram()
    {
        QCOMPARE(TMainForm::FileVersion(QStringLiteral(KEL_DEMO_FOLDER "/KelDll_Demo")),
                 QStringLiteral("V1.2.0 Build 4"));
    }

    // Each kind of failure shows its own error number: ENODATA for a library without the record,
    // ENOENT for a path that does not exist, ENOEXEC for a file that is no program.
    void programWithoutVersionRecord()
    {
        QCOMPARE(TMainForm::FileVersion(QStringLiteral(KEL_DEMO_FOLDER "/libKelDll.so")),
                 QStringLiteral("GetFileVersionInfo failed: (%1) %2").arg(ENODATA).arg(QString::fromLocal8Bit(strerror(ENODATA))));
        QCOMPARE(TMainForm::FileVersion(QStringLiteral("/nonexistent/KelDll_Demo")),
                 QStringLiteral("GetFileVersionInfo failed: (%1) %2").arg(ENOENT).arg(QString::fromLocal8Bit(strerror(ENOENT))));
        QVERIFY(TMainForm::FileVersion(QStringLiteral(KEL_DEMO_SOURCE "/Kel.cfg.in"))
                    .startsWith(QStringLiteral("GetFileVersionInfo failed: (%1) ").arg(ENOEXEC)));
    }

    // Covers what the window shows straight after construction, before it is connected.
    void captionOfTheDemoProgram()
    {
        DemoFolder folder;
        // No event loop runs between here and the checks below, so no timer can change the initial
        // texts.
        TMainForm form(folder.ProgramFile());
        // Before the first timer tick.
        QCOMPARE(form.statusBarMain->currentMessage(), QStringLiteral("*"));
        QCOMPARE(form.btnConnect->text(), QStringLiteral("Connect"));
        QCOMPARE(form.albStatic[1]->text(), QStringLiteral("nA"));
        QCOMPARE(form.lbStaticUpdates->text(), QStringLiteral("0 Updates"));
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("KelDll_Demo  V1.2.0 Build 4 ### API Version 1.2, DLL Version 1.20"));
        // The text widget returns its lines separated by a plain line feed, so the CR LF of the
        // source text is converted before comparing.
        QCOMPARE(form.tbReadme->toPlainText(),
                 TMainForm::ReadmeText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Fourteen parts mean thirteen separators; together with the next check, the last line has
        // no line end.
        QCOMPARE(TMainForm::ReadmeText().split(QStringLiteral("\r\n")).size(), 14);
        QVERIFY(!TMainForm::ReadmeText().endsWith(QStringLiteral("\n")));
        QCOMPARE(form.tbControlMain->currentWidget(), form.tabPageReadme);
        QVERIFY(!form.edSysString->isVisible());
        form.show();
        SaveScreenshot(&form, QStringLiteral("readme-unconnected"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc file has to be
// included after it.
QTEST_MAIN(TCKelDllTest)
#include "TCKelDllTest.moc"
