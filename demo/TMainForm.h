// Unit FMain: the demo's only window. Components carry their component names as Qt object
// names; the layout is the designed one, at fixed positions.
//
// The library's notifications arrive as window messages: the window's KEL_WINDOW posts message
// 0x400, 0x401 or 0x402 with its wParam as a TKelMessageEvent (QCoreApplication::postEvent), so
// the handlers run on the window's thread; they only set flags and count, and the 30 ms timer
// reads and shows. Every library call is made on the window's thread.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "KelDll.h"
#include "TOstrel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTimer;

constexpr uint32_t cNStaticChannels = 24;
constexpr uint32_t cNBitIOs = 128;
constexpr uint32_t cNDynChannels = 48;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // programFile: the path of the running program (default: the application's). The library is
    // loaded from its folder ("libKelDll.so"), the CSV file written there, and its file name and
    // version record make the caption.
    explicit TMainForm(const QString& programFile = QString(), QWidget* parent = nullptr);
    ~TMainForm() override;

    void AddHistoryEntry(const QString& s, bool bError);
    // "V<major>.<minor>.<release> Build <build>" from the version record of a program file; the
    // failure text "GetFileVersionInfo failed: (<errno>) <message>" when it has none.
    static QString FileVersion(const QString& filename);
    // Replaces "," and "." by the locale's decimal separator and converts under the locale.
    static bool ConvertFloatString(QString s, float& flVal);
    // Whether the edit holds a number (other than 0 when `nonZero`) or the text `alsoAccepted`;
    // its text turns the error colour when not.
    bool CheckNumberEdit(QLineEdit* edit, bool nonZero, const QString& alsoAccepted = {});
    // Tahoma when installed, otherwise the metric-compatible DejaVu Sans.
    static QString DemoFontFamily();
    // The readme text, lines joined by CR LF.
    static QString ReadmeText();
    // The folder the library and the CSV file belong to.
    QString ProgramFolder() const { return m_programFolder; }

    // Handlers, named as in the designed form.
    void FormCreate();
    void FormClose();
    void btnConnectClick();
    void MessageReadStatic(uintptr_t wParam);
    void MessageBIO(uintptr_t wParam);
    void MessageReadHardStat(uintptr_t wParam);
    void tmrUpdateStaticTimer();
    void btnDynTimeStartClick();
    void btnDynPosStartClick();
    void btnDyn1StopClick();
    void btnDyn1ValuesStoreClick();
    void tmrUpdateDynMeasTimer();
    void editDyn1DivisorChange();
    void editDyn1PosTriggerStartChange();
    void editDyn1PosTriggerDistanceChange();
    void editDyn1PosTriggerStopChange();

    // The window handle handed to KEL_SetNotificationMessage.
    KEL_HWND Handle() { return &m_window; }

    // Fields of the window beyond the components (index 0 of the arrays is unused).
    std::unique_ptr<TOstrel> cOstrel;
    std::array<QLabel*, cNStaticChannels + 1> albStatic{};
    std::array<QLabel*, cNStaticChannels + 1> albHardStat{};
    std::array<QCheckBox*, cNBitIOs + 1> acbDigInputs{};
    std::array<QCheckBox*, cNBitIOs + 1> acbDigOutputs{};
    std::array<QCheckBox*, cNDynChannels + 1> acbDynChUsed{};
    std::array<bool, cNDynChannels + 1> abCurrentDynChUsed{};
    bool bTimedOut = false;
    bool bNewStaticMeasurementValues = false;
    bool bNewBitIO = false;
    bool bNewHardStatData = false;
    uint32_t ulNStaticMeasurementValueUpdates = 0;
    uint32_t ulNBitIOUpdates = 0;
    uint32_t ulNHardStatUpdates = 0;
    uint32_t ulDynChannels = 0;
    bool bDyn1DivisorValid = false;
    bool bDyn1StartValid = false;
    bool bDyn1DistanceValid = false;
    bool bDyn1StopValid = false;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct TWindow : KEL_WINDOW {
        TMainForm* form = nullptr;
    };
    static void PostMessageToWindow(KEL_WINDOW* window, uint32_t msgCode, uintptr_t wParam,
                                    uintptr_t lParam);

    void CreateComponents();
    void CreateReadmePage();
    void CreateStaticPage();
    void CreateBitIOPage();
    void CreateDynamicPage();
    void StartDynamicMeasurement(bool positionControlled);
    void ShowMessage(const QString& text);
    std::string Command(uint8_t opcode, std::string command, bool& ok);

    TWindow m_window;
    QString m_programFile;
    QString m_programFolder;
    bool m_closed = false;
    // The channels whose values the sub-channel buffers hold: those of the last start that set the
    // dynamic channel up (the CSV export follows them, see docs/design.md).
    std::vector<uint32_t> m_bufferChannels;

public:
    // Components.
    QTabWidget* tbControlMain = nullptr;
    QWidget* tabPageReadme = nullptr;
    QWidget* tabPageStatic = nullptr;
    QWidget* tabPageBitIO = nullptr;
    QWidget* tabPageDynamic = nullptr;
    QPushButton* btnConnect = nullptr;
    QListWidget* lbHistory = nullptr;
    QStatusBar* statusBarMain = nullptr;
    QPlainTextEdit* tbReadme = nullptr;
    QLabel* lbSystemstring = nullptr;
    QLineEdit* edSysString = nullptr;
    QLabel* lbStaticUpdates = nullptr;
    QLabel* lbHardStatUpdates = nullptr;
    QGroupBox* gbDigInputs = nullptr;
    QGroupBox* gbDigOutputs = nullptr;
    QLabel* lbBitIOUpdates = nullptr;
    QTimer* tmrUpdateStatic = nullptr;
    QTimer* tmrUpdateDynMeas = nullptr;
    QSpinBox* seDynTimeNValues = nullptr;
    QRadioButton* rbDynTime100us = nullptr;
    QRadioButton* rbDynTime1ms = nullptr;
    QRadioButton* rbDynTime10ms = nullptr;
    QPushButton* btnDynTimeStart = nullptr;
    QSpinBox* seDynPosNValues = nullptr;
    QComboBox* cbDyn1PosTrgChannel = nullptr;
    QLineEdit* editDyn1Divisor = nullptr;
    QLineEdit* editDyn1PosTriggerStart = nullptr;
    QLineEdit* editDyn1PosTriggerDistance = nullptr;
    QLineEdit* editDyn1PosTriggerStop = nullptr;
    QPushButton* btnDynPosStart = nullptr;
    QCheckBox* cbDynTrg1Active = nullptr;
    QCheckBox* cbDynTrg1WasActive = nullptr;
    QCheckBox* cbDynTrg1EventOccured = nullptr;
    QCheckBox* cbDyn1Active = nullptr;
    QCheckBox* cbDyn1WasActive = nullptr;
    QCheckBox* cbDyn1ValueStored = nullptr;
    QCheckBox* cbDyn1ReadActive = nullptr;
    QCheckBox* cbDyn1BufferFull = nullptr;
    QPushButton* btnDyn1Stop = nullptr;
    QLabel* lbDynValuesPerChannelReceived = nullptr;
    QLabel* lbDynBytesPerChannelReceived = nullptr;
    QLabel* lbDynValuesReceived = nullptr;
    QLabel* lbDynBytesReceived = nullptr;
    QPushButton* btnDyn1ValuesStore = nullptr;
};
