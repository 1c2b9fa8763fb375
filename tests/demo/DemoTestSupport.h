// What the demo's Qt tests share: a program folder for the window, the library's configuration
// pointed at a simulated module, screenshots, and the modal message box answered.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "KelDll.h"
#include "TMainForm.h"

// A program folder of its own for each window: KelDll_Demo and libKelDll.so linked from the demo's
// build folder, so the CSV file of one test never meets another's.
class DemoFolder {
public:
    DemoFolder()
    {
        QFile::link(QStringLiteral(KEL_DEMO_FOLDER "/KelDll_Demo"), m_dir.filePath(QStringLiteral("KelDll_Demo")));
        QFile::link(QStringLiteral(KEL_DEMO_FOLDER "/libKelDll.so"), m_dir.filePath(QStringLiteral("libKelDll.so")));
    }
    QString Path() const { return m_dir.path(); }
    QString ProgramFile() const { return m_dir.filePath(QStringLiteral("KelDll_Demo")); }
    QString CsvFile() const { return m_dir.filePath(QStringLiteral("DynMeasValues.csv")); }

private:
    QTemporaryDir m_dir;
};

// The configuration store of the library the window loads (one copy per process), reached through
// the configuration functions the demo does not bind.
class KelConfiguration {
public:
    KelConfiguration()
    {
        void* library = dlopen(KEL_DEMO_FOLDER "/libKelDll.so", RTLD_NOW | RTLD_LOCAL);
        m_deleteSection = reinterpret_cast<decltype(&KEL_DeleteSection)>(dlsym(library, "KEL_DeleteSection"));
        m_setString = reinterpret_cast<decltype(&KEL_SetStringValue)>(dlsym(library, "KEL_SetStringValue"));
        m_setDword = reinterpret_cast<decltype(&KEL_SetDwordValue)>(dlsym(library, "KEL_SetDwordValue"));
    }
    bool IsLoaded() const { return m_deleteSection && m_setString && m_setDword; }
    // One XPort module at endpoint ("address:port"), with short enumeration settings.
    void PointAt(const std::string& endpoint, uint32_t bufferSize = 800)
    {
        m_deleteSection("XPort");
        m_setString("System", "XPort", "ON");
        m_setString("XPort", "Address1", endpoint.c_str());
        m_setDword("XPort", "EnumTimeout", 40);
        m_setDword("XPort", "EnumRetry", 1);
        m_setDword("XPort", "SendBufSize", bufferSize);
        m_setDword("XPort", "RcvBufSize", bufferSize);
    }

private:
    decltype(&KEL_DeleteSection) m_deleteSection = nullptr;
    decltype(&KEL_SetStringValue) m_setString = nullptr;
    decltype(&KEL_SetDwordValue) m_setDword = nullptr;
};

// Saves the grab of a widget as a test artefact: <build>/tests/demo/screenshots/<name>.png.
inline void SaveScreenshot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(KEL_DEMO_SCREENSHOTS));
    widget->grab().save(QStringLiteral(KEL_DEMO_SCREENSHOTS "/") + name + QStringLiteral(".png"));
}

// Runs action, answers the modal message box it shows, and returns the box's text.
inline QString AnswerMessageBox(const std::function<void()>& action)
{
    QString text;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    timer.start();
    action();
    return text;
}

// The history line's text after "hh:nn:ss : zzz -- Info -- " (or Error).
inline QString HistoryText(const TMainForm& form, int row)
{
    const QString line = form.lbHistory->item(row)->text();
    const qsizetype at = line.indexOf(QStringLiteral(" -- "), 0);
    const qsizetype second = line.indexOf(QStringLiteral(" -- "), at + 4);
    return at < 0 || second < 0 ? line : line.mid(second + 4);
}

inline bool HistoryIsError(const TMainForm& form, int row)
{
    return form.lbHistory->item(row)->text().contains(QStringLiteral(" -- Error -- "));
}

// Denies this thread the right to write where the file modes say no, also to root (whose
// CAP_DAC_OVERRIDE would otherwise write into a read-only folder): capabilities are per thread.
class WithoutDacOverride {
public:
    WithoutDacOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_changed = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutDacOverride()
    {
        if (!m_changed)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, m_saved);
    }
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

private:
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};
