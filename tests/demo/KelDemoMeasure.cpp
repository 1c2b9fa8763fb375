// kel-demo-measure: the demo window's timings with 48 probes at 0.1 ms and 100000 values against
// the in-process simulator (8000-byte frames). Prints the duration of every 250 ms status tick and
// every 30 ms static tick during the recording (median, 99th percentile, maximum), and the time
// the CSV export of 48 x 100000 values takes. A measurement, not a test: it asserts nothing.
//
//   ./kel-demo-measure [values [frame bytes]]   (defaults 100000 and 8000; offscreen unless told)
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "DemoTestSupport.h"
#include "ostrelsim/Module.h"

namespace {

struct Ticks {
    std::vector<double> ms;
    void Print(const char* name)
    {
        if (ms.empty()) {
            std::printf("%-28s no ticks\n", name);
            return;
        }
        std::sort(ms.begin(), ms.end());
        const auto at = [this](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
        std::printf("%-28s %5zu ticks: median %.3f ms, p99 %.3f ms, max %.3f ms\n", name, ms.size(), at(0.5),
                    at(0.99), ms.back());
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    const int values = argc > 1 ? std::atoi(argv[1]) : 100000;
    const uint32_t frame = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 8000;

    ostrelsim::ModuleSettings settings;
    settings.device.maxReplySize = frame;
    ostrelsim::Module module(settings);
    module.Start();
    KelConfiguration config;
    if (!config.IsLoaded()) {
        std::fprintf(stderr, "cannot load %s/libKelDll.so\n", KEL_DEMO_FOLDER);
        return 1;
    }
    config.PointAt(module.Endpoint(), frame);
    DemoFolder folder;
    TMainForm form(folder.ProgramFile());
    form.show();

    Ticks dynTicks, staticTicks, commandTimes;
    bool recording = false;
    QObject::disconnect(form.tmrUpdateDynMeas, &QTimer::timeout, &form, nullptr);
    QObject::disconnect(form.tmrUpdateStatic, &QTimer::timeout, &form, nullptr);
    QObject::connect(form.tmrUpdateDynMeas, &QTimer::timeout, &form, [&] {
        QElapsedTimer t;
        t.start();
        form.tmrUpdateDynMeasTimer();
        if (!recording)
            return;
        dynTicks.ms.push_back(t.nsecsElapsed() / 1e6);
        // The status command alone, once more: the part of the tick that waits for the exchange.
        t.restart();
        form.cOstrel->WriteDownCommandCMD(0x44, 0);
        commandTimes.ms.push_back(t.nsecsElapsed() / 1e6);
    });
    QObject::connect(form.tmrUpdateStatic, &QTimer::timeout, &form, [&] {
        QElapsedTimer t;
        t.start();
        form.tmrUpdateStaticTimer();
        if (recording)
            staticTicks.ms.push_back(t.nsecsElapsed() / 1e6);
    });

    form.btnConnect->click();
    if (!QTest::qWaitFor([&] { return form.btnDynTimeStart->isEnabled(); }, 5000)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    form.tbControlMain->setCurrentWidget(form.tabPageDynamic);
    for (size_t i = 1; i <= cNDynChannels; ++i)
        form.acbDynChUsed[i]->setChecked(true);
    form.rbDynTime100us->setChecked(true);
    form.seDynTimeNValues->setValue(values);
    QElapsedTimer total;
    total.start();
    form.btnDynTimeStart->click();
    const qint64 chain = total.elapsed();
    recording = true;
    const QString done = QStringLiteral("%1 values per channel received").arg(values);
    const bool complete =
        QTest::qWaitFor([&] { return form.lbDynValuesPerChannelReceived->text() == done; }, 120000);
    recording = false;
    const qint64 recorded = total.elapsed();

    std::printf("48 probes, 0.1 ms, %d values, %u-byte frames\n", values, frame);
    std::printf("start chain (7 commands)      %lld ms\n", static_cast<long long>(chain));
    std::printf("recording read in             %lld ms (%s%s)\n", static_cast<long long>(recorded), complete ? "" : "incomplete: ",
                qPrintable(form.lbDynValuesPerChannelReceived->text()));
    dynTicks.Print("250 ms status tick");
    staticTicks.Print("30 ms static tick");
    commandTimes.Print("status command alone");

    // The CSV export: from the click until its message box is up.
    QElapsedTimer store;
    qint64 storeMs = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (storeMs < 0)
                storeMs = store.elapsed();
            box->accept();
        }
    });
    poll.start();
    store.start();
    form.btnDyn1ValuesStore->click();
    poll.stop();
    std::printf("CSV export of 48 x %d values %lld ms, %lld bytes\n", values, static_cast<long long>(storeMs),
                static_cast<long long>(QFileInfo(folder.CsvFile()).size()));
    form.close();
    module.Stop();
    return 0;
}
